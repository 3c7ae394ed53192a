#include "serial/linesettings.h"

#include <QRegularExpression>

std::variant<LineSettings, CommError> parseLineSettings(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,9}),?([nNoOeEmMsS]),([5-8]),(1|1\\.5|2)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return commerror::invalidPropertyValue();
    LineSettings settings;
    settings.baud = match.captured(1).toInt();
    if (settings.baud <= 0)
        return commerror::invalidPropertyValue();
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
