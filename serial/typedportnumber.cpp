/*
 * Turns typed text into a 16-bit port number by matching its form, normalising the digits and only
 * then converting and rounding, so bad form and bad range give different errors.
 */
#include "serial/typedportnumber.h"

#include <QRegularExpression>
#include <cmath>

std::variant<int16_t, CommError> toPortNumber(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[ \\t]*([+-]?)([0-9]*)(?:\\.([0-9]*))?[ \\t]*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || (match.captured(2).isEmpty() && match.captured(3).isEmpty()))
        return commerror::typeMismatch();
    QString digits = match.captured(2);
    // Leading zeros must not count towards the length limit below: "0000012" becomes "12".
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (digits.size() > 6)
        return commerror::overflow();
    // The added zeros complete a bare side: ".5" becomes "0.50" and "5." becomes "5.0".
    const QString number = match.captured(1) + (digits.isEmpty() ? QStringLiteral("0") : digits) +
                           QStringLiteral(".") + match.captured(3) + QStringLiteral("0");
    const double rounded = std::nearbyint(number.toDouble()); // FE_TONEAREST: half to even
    // Tested after rounding: 32767.5 rounds to 32768 and overflows, while -32768.5 rounds to
    // -32768 and passes.
    if (rounded < -32768 || rounded > 32767)
        return commerror::overflow();
    return static_cast<int16_t>(rounded);
}
