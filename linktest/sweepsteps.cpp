/*
 * Makes, writes, reads and stores the list of sweep steps. defaults() derives one from the line's
 * speed, while text() and parse() turn a list into a string and back. save() and load() keep that
 * same string under one key of an INI file, so a stored list passes the same checks as a typed
 * one.
 */
#include "linktest/sweepsteps.h"

#include "linktest/testpacket.h"
#include "serial/settingsfile.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace sweepsteps {

namespace {

constexpr int kLeastIntervalMs = 10;
constexpr int kMostIntervalMs = 60'000;
const QString kKey = QStringLiteral("sweep/steps");

} // namespace

double offered(const SweepStep &step) {
    // 1000.0 makes this a floating-point division: 64 bytes every 100 ms are 640 a second. The
    // interval must not be 0.
    return step.packetBytes * 1000.0 / step.intervalMs;
}

QList<SweepStep> defaults(int baud) {
    // At least 1 baud, so that the load divided by below is never 0.
    const double rate = std::max(baud, 1) / 10.0;
    QList<SweepStep> steps;
    for (const double share : {0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.5}) {
        const double load = rate * share;
        // A tenth of a second a packet where the lengths allow, else the longest or the
        // shortest packet at the interval that gives the load.
        SweepStep step{int(std::lround(load / 10)), 100};
        // At 9600 baud the first share is 96 bytes a second, or 10 bytes every 100 ms. That is too
        // short, so it becomes 16 bytes every 167 ms.
        if (step.packetBytes > testpacket::kMaxLength ||
            step.packetBytes < testpacket::kMinLength) {
            step.packetBytes =
                std::clamp(step.packetBytes, testpacket::kMinLength, testpacket::kMaxLength);
            // Where this limit takes hold, the step no longer offers exactly its share of the
            // rate.
            step.intervalMs = std::clamp(int(std::lround(step.packetBytes * 1000.0 / load)),
                                         kLeastIntervalMs, kMostIntervalMs);
        }
        steps << step;
    }
    return steps;
}

QString text(const QList<SweepStep> &steps) {
    QStringList parts;
    for (const SweepStep &step : steps)
        parts << QStringLiteral("%1/%2").arg(step.packetBytes).arg(step.intervalMs);
    return parts.join(u' ');
}

std::optional<QList<SweepStep>> parse(const QString &text) {
    // At most five digits a number, enough for both upper limits and too few to overflow toInt().
    static const QRegularExpression stepPattern(QStringLiteral("^(\\d{1,5})/(\\d{1,5})$"));
    QList<SweepStep> steps;
    // Spaces, line breaks and commas, Chinese ones too, part the steps in any mixture; empty parts
    // are dropped.
    for (const QString &part :
         text.split(QRegularExpression(QStringLiteral("[\\s,，]+")), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = stepPattern.match(part);
        // One bad step rejects the whole text, so the caller never gets a shortened list.
        if (!match.hasMatch())
            return std::nullopt;
        const SweepStep step{match.captured(1).toInt(), match.captured(2).toInt()};
        if (step.packetBytes < testpacket::kMinLength ||
            step.packetBytes > testpacket::kMaxLength || step.intervalMs < kLeastIntervalMs ||
            step.intervalMs > kMostIntervalMs)
            return std::nullopt;
        steps << step;
    }
    // A blank text is no list. load() relies on this, since a missing key reads as an empty
    // string.
    if (steps.isEmpty())
        return std::nullopt;
    return steps;
}

QString defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/radiodemo/linktest.ini");
}

std::optional<QList<SweepStep>> load(const QString &path) {
    if (!settingsFileProblem(path).isEmpty())
        return std::nullopt;
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    return parse(settings.value(kKey).toString());
}

std::optional<QString> save(const QString &path, const QList<SweepStep> &steps) {
    if (const QString problem = settingsFileProblem(path); !problem.isEmpty())
        return problem;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(kKey, text(steps));
    // Writes the file now, so that status() can tell of a failure; left to the destructor, the
    // write would come after the check.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("无法保存扫描步骤：%1").arg(path);
    return std::nullopt;
}

} // namespace sweepsteps
