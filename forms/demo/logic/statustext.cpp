/*
 * Builds the status line from the given facts alone, gathering its parts in a fixed order and
 * joining them at the end. A part that does not apply is never added, so no stray separator shows.
 */
#include "forms/demo/logic/statustext.h"

#include <QStringList>

QString groupedcount(quint64 count) {
    const QString digits = QString::number(count);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // The gap goes where a multiple of three digits remains: 12345 gets it before index 2, as
        // 5 - 2 = 3. The test on i keeps 123 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u' ';
        grouped += digits[i];
    }
    return grouped;
}

namespace {

QString lamp(bool on) {
    return on ? QStringLiteral("●") : QStringLiteral("○");
}

} // namespace

QString statustext(const StatusFacts &facts) {
    QStringList parts;
    if (facts.open) {
        parts << QStringLiteral("COM%1 → %2").arg(facts.port).arg(facts.device) << facts.settings;
        if (facts.modemLines)
            parts << QStringLiteral("DTR %1 DSR %2").arg(lamp(facts.dtr), lamp(facts.dsr));
        else
            parts << QStringLiteral("DTR 无 DSR 无");
    } else {
        parts << QStringLiteral("未打开");
    }
    parts << QStringLiteral("收 %1").arg(groupedcount(facts.received))
          << QStringLiteral("发 %1").arg(groupedcount(facts.sent))
          << QStringLiteral("应答 %1").arg(groupedcount(facts.replies));
    if (facts.dropped && *facts.dropped > 0)
        parts << QStringLiteral("丢弃 %1").arg(groupedcount(*facts.dropped));
    if (!facts.progress.isEmpty())
        parts << facts.progress;
    return parts.join(QStringLiteral(" · "));
}
