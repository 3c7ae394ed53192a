#pragma once

#include <QRegularExpression>
#include <QString>
#include <utility>

// "已发出 N 字节，未发出的 M 字节已丢弃。" in a text: N and M, or -1s.
inline std::pair<qint64, qint64> wentAndDropped(const QString &text) {
    static const QRegularExpression said(
        QStringLiteral("已发出 (\\d+) 字节，未发出的 (\\d+) 字节已丢弃。"));
    const QRegularExpressionMatch match = said.match(text);
    if (!match.hasMatch())
        return {-1, -1};
    return {match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}
