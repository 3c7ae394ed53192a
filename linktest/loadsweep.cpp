#include "linktest/loadsweep.h"

#include <algorithm>

LoadSweep::LoadSweep(LinkPort &link, QObject *parent) : QObject(parent), m_link(link) {
    connect(&m_link.run(), &LinkRun::finished, this, &LoadSweep::stepEnded);
}

std::optional<QString> LoadSweep::start(const QList<SweepStep> &steps, quint32 packetsPerStep) {
    if (steps.isEmpty())
        return QStringLiteral("扫描表是空的。");
    m_steps = steps;
    m_packets = std::max<quint32>(packetsPerStep, 1);
    m_results.clear();
    m_running = true;
    if (auto failure = startStep()) {
        m_running = false;
        return failure;
    }
    emit changed();
    return std::nullopt;
}

std::optional<QString> LoadSweep::startStep() {
    const SweepStep &step = m_steps[qsizetype(m_results.size())];
    LinkSettings settings{step.packetBytes, step.intervalMs, m_packets, LinkMode::Send};
    // A test already running ends as the new one starts: that end is not a step's.
    m_starting = true;
    std::optional<QString> failure = m_link.start(settings);
    m_starting = false;
    return failure;
}

void LoadSweep::stop() {
    if (!m_running)
        return;
    end();
    m_link.run().cut(QStringLiteral("扫描已停止"));
}

void LoadSweep::end() {
    m_running = false;
    emit changed();
    emit finished();
}

void LoadSweep::stepEnded() {
    if (!m_running || m_starting)
        return;
    const LinkRun &run = m_link.run();
    if (run.cutShort()) {
        end(); // the port ended: the step under way is not counted
        return;
    }
    const SweepStep &step = m_steps[qsizetype(m_results.size())];
    m_results.push_back({step, sweepsteps::offered(step), run.figures()});
    if (m_results.size() == size_t(m_steps.size())) {
        end();
        return;
    }
    emit changed();
    // The next step from the event loop: the run is still telling of the end of this one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_running)
                return;
            if (const auto failure = startStep()) {
                m_link.run().cut(*failure);
                end();
            }
        },
        Qt::QueuedConnection);
}

std::optional<int> LoadSweep::saturationOf(const std::vector<SweepResult> &results) {
    // Loss lowers goodput at every load alike: what counts is a fall against the steps before.
    double best = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        const double offered = results[i].offeredBytesPerSecond;
        const double carried = offered > 0 ? results[i].figures.bytesPerSecond / offered : 0;
        if (i > 0 && carried < kFollowing * best)
            return int(i);
        best = std::max(best, carried);
    }
    return std::nullopt;
}
