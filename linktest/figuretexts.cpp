/*
 * Turns the figures of a link test and the results of a load sweep into display texts. Both
 * outputs pass through shared helpers, so a loss rate or a round trip reads the same in the figure
 * list as in the sweep table. A value that was not measured becomes "-" and keeps its place,
 * because the callers get plain lists in which position alone tells what a text means.
 */
#include "linktest/figuretexts.h"

namespace figuretexts {

// Rounds to one decimal, so a rate of 0.04 reads "0.0 %" although something was lost. Without an
// interval the bracket is left out altogether.
QString loss(double percent, const std::optional<LossInterval> &interval) {
    QString text = QStringLiteral("%1 %").arg(percent, 0, 'f', 1);
    if (interval)
        text += QStringLiteral(" (%1–%2 %)")
                    .arg(interval->lowPercent, 0, 'f', 1)
                    .arg(interval->highPercent, 0, 'f', 1);
    return text;
}

namespace {

// "-" stands for no measurement, which keeps it apart from a measured 0 ms.
QString ms(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QStringLiteral("-");
}

QString runsText(const LossRuns &runs) {
    QStringList bins;
    // The counts and kBinNames are read with the same index, so both must keep the same bin order.
    const auto counts = runs.histogram();
    for (int i = 0; i < LossRuns::kBins; ++i)
        bins << QStringLiteral("%1:%2")
                    .arg(QString::fromUtf8(LossRuns::kBinNames[size_t(i)]))
                    .arg(counts[size_t(i)]);
    return QStringLiteral("连续丢包 最长 %1 次数 %2（%3）")
        .arg(runs.longest())
        .arg(runs.count())
        .arg(bins.join(u' '));
}

QString directionText(const QString &way, const std::optional<DirectionFigures> &d) {
    if (!d)
        return way + QStringLiteral(" -");
    return QStringLiteral("%1 到达 %2/%3 丢包率 %4")
        .arg(way)
        .arg(d->arrived)
        .arg(d->counted)
        .arg(loss(d->lossPercent, d->interval));
}

} // namespace

// The list must keep kCount (14) entries in this order in every mode; a figure that does not apply
// gets a "-" text instead of being dropped.
QStringList of(const LinkFigures &f, LinkMode mode) {
    QString trips = QStringLiteral("时延 -");
    if (mode == LinkMode::Send)
        trips = QStringLiteral("时延 最小/中位/平均/最大/95%：%1/%2/%3/%4/%5 ms")
                    .arg(ms(f.roundTripLeast), ms(f.roundTripMedian),
                         f.roundTripMean ? QString::number(*f.roundTripMean, 'f', 1)
                                         : QStringLiteral("-"),
                         ms(f.roundTripMost), ms(f.roundTrip95));
    return {QStringLiteral("已发 %1").arg(f.sent),
            QStringLiteral("已收 %1").arg(f.received),
            QStringLiteral("丢失 %1").arg(f.lost),
            QStringLiteral("重复 %1").arg(f.duplicates),
            QStringLiteral("乱序 %1").arg(f.outOfOrder),
            QStringLiteral("误码 %1").arg(f.crcErrors),
            QStringLiteral("迟到 %1").arg(f.late),
            QStringLiteral("在途 %1").arg(f.inFlight),
            QStringLiteral("丢包率 ") + loss(f.lossPercent, f.lossInterval),
            trips,
            QStringLiteral("吞吐量 %1 字节/秒").arg(f.bytesPerSecond, 0, 'f', 0),
            runsText(f.lossRuns),
            directionText(QStringLiteral("去程"), f.outbound),
            directionText(QStringLiteral("回程"), f.inbound)};
}

QStringList sweepColumns() {
    return {QStringLiteral("包长"),
            QStringLiteral("间隔(ms)"),
            QStringLiteral("提供负载(字节/秒)"),
            QStringLiteral("已发"),
            QStringLiteral("已收"),
            QStringLiteral("吞吐量(字节/秒)"),
            QStringLiteral("丢包率"),
            QStringLiteral("时延中位/95%(ms)"),
            QStringLiteral("饱和")};
}

// Yields nine cells in the order of sweepColumns(), so a change to one needs the same change in
// the other. An unsaturated step gets an empty last cell, not a shorter row.
QStringList sweepRow(const SweepResult &r, bool saturated) {
    const LinkFigures &f = r.figures;
    return {QString::number(r.step.packetBytes),
            QString::number(r.step.intervalMs),
            QString::number(r.offeredBytesPerSecond, 'f', 0),
            QString::number(f.sent),
            QString::number(f.received),
            QString::number(f.bytesPerSecond, 'f', 0),
            loss(f.lossPercent, f.lossInterval),
            QStringLiteral("%1/%2").arg(ms(f.roundTripMedian), ms(f.roundTrip95)),
            saturated ? QStringLiteral("饱和") : QString()};
}

} // namespace figuretexts
