/*
 * Writes sweep results as comma-separated text, one row a step under a heading row. lines() puts
 * columns() first and then calls line() for each result, telling it whether that step is the
 * saturated one. The headings and the fields are tied only by their order, so a column added to
 * one must be added at the same place in the other.
 */
#include "linktest/sweepcsv.h"

namespace sweepcsv {

namespace {

// A missing time becomes an empty field, which keeps it apart from a measured 0 ms.
QString ms(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QString();
}

QString percent(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

QString columns() {
    return QStringLiteral("扫描包长,间隔(ms),提供负载(字节/秒),已发,已收,吞吐量(字节/秒),"
                          "丢包率(%),丢包率下限(%),丢包率上限(%),时延中位(ms),时延95%(ms),饱和");
}

QString line(const SweepResult &r, bool saturated) {
    const LinkFigures &f = r.figures;
    // Twelve fields, matching the twelve headings; those without a value stay empty so that later
    // ones keep their column.
    const QStringList fields{QString::number(r.step.packetBytes),
                             QString::number(r.step.intervalMs),
                             QString::number(r.offeredBytesPerSecond, 'f', 0),
                             QString::number(f.sent),
                             QString::number(f.received),
                             QString::number(f.bytesPerSecond, 'f', 0),
                             percent(f.lossPercent),
                             f.lossInterval ? percent(f.lossInterval->lowPercent) : QString(),
                             f.lossInterval ? percent(f.lossInterval->highPercent) : QString(),
                             ms(f.roundTripMedian),
                             ms(f.roundTrip95),
                             saturated ? QStringLiteral("饱和") : QString()};
    // Nothing needs quoting: the numbers are written with a decimal point whatever the locale, and
    // no field holds a comma.
    return fields.join(u',');
}

QStringList lines(const std::vector<SweepResult> &results, std::optional<int> saturation) {
    if (results.empty())
        return {};
    QStringList out{columns()};
    // An empty saturation equals no index, so then no row is marked.
    for (size_t i = 0; i < results.size(); ++i)
        out << line(results[i], saturation == int(i));
    return out;
}

} // namespace sweepcsv
