#pragma once

#include <QList>
#include <QString>
#include <optional>

// One step of a load sweep: packets of this length at this interval.
struct SweepStep {
    int packetBytes = 64;
    int intervalMs = 100;

    bool operator==(const SweepStep &) const = default;
};

// The sweep's table of steps: its defaults for a line, its text in the window ("64/100 128/100",
// length/interval each), and where it is kept between runs.
namespace sweepsteps {

// Bytes a second that the step offers.
double offered(const SweepStep &step);
// From a tenth of the line's rate (10 bits a byte) to half as much again as it.
QList<SweepStep> defaults(int baud);
QString text(const QList<SweepStep> &steps);
// The steps of a text; none when a step is not "length/interval" within the link test's limits.
std::optional<QList<SweepStep>> parse(const QString &text);
// The user's own file beside ports.ini: radiodemo/linktest.ini in the configuration folder.
QString defaultFile();
// The steps kept in `path`, none when there are none (or the file cannot be read).
std::optional<QList<SweepStep>> load(const QString &path);
// Keeps the steps; the reason in Chinese when it cannot.
std::optional<QString> save(const QString &path, const QList<SweepStep> &steps);

} // namespace sweepsteps
