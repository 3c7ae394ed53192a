/*
 * Turns settings text into a LineSettings, or into a CommError that names the refused part, and
 * writes settings back as text. The shape of the whole text is tested first, then the baud digits,
 * then their range, so a caller gets either four checked values or one error.
 */
#include "serial/linesettings.h"

#include <QRegularExpression>

namespace {

// A text shown inside a message keeps to one line's worth.
QString quoted(const QString &text) {
    constexpr qsizetype kLongest = 24;
    // 25 characters become the first 24 and the ellipsis; 24 pass unchanged.
    const QString shown = text.size() > kLongest ? text.left(kLongest) + u'…' : text;
    return u'“' + shown + u'”';
}

CommError badBaud(const QString &baudText) {
    CommError error = commerror::invalidPropertyValue();
    error.description += QStringLiteral("：波特率%1无效，请输入 %2 到 %3 之间的整数。")
                             .arg(quoted(baudText))
                             .arg(LineSettings::kMinBaud)
                             .arg(LineSettings::kMaxBaud);
    return error;
}

CommError badSettings(const QString &text) {
    CommError error = commerror::invalidPropertyValue();
    error.description +=
        QStringLiteral("：串口参数%1无效，应写作 波特率,校验位,数据位,停止位，如“9600,n,8,1”。")
            .arg(quoted(text));
    return error;
}

} // namespace

std::variant<LineSettings, CommError> parseLineSettings(const QString &text) {
    // The baud text is whatever stands before the parity, data bits and stop bits, so that a
    // refusal can name it as the user typed it.
    static const QRegularExpression pattern(
        QStringLiteral("^(.*?),?([nNoOeEmMsS]),([5-8]),(1|1\\.5|2)$"));
    // Nine digits at most keep toInt() within int: 999999999 still fits, and the range test then
    // refuses it. An empty baud text, as from "n,8,1", fails here too.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return badSettings(text);
    const QString baudText = match.captured(1);
    if (!digits.match(baudText).hasMatch())
        return badBaud(baudText);
    LineSettings settings;
    settings.baud = baudText.toInt();
    if (settings.baud < LineSettings::kMinBaud || settings.baud > LineSettings::kMaxBaud)
        return badBaud(baudText);
    // Stored in lower case because LinePace compares with 'n': an 'N' would count as an extra
    // parity bit.
    settings.parity = static_cast<char>(match.captured(2).toLower().at(0).toLatin1());
    settings.dataBits = match.captured(3).toInt();
    settings.stopBits = match.captured(4).toDouble();
    return settings;
}

QString describeLineSettings(const LineSettings &settings) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(settings.baud)
        .arg(QLatin1Char(settings.parity))
        .arg(settings.dataBits)
        .arg(settings.stopBits);
}
