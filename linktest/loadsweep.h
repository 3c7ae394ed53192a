#pragma once

#include "linktest/linkport.h"
#include "linktest/sweepsteps.h"

#include <QObject>
#include <optional>
#include <vector>

// One finished step of a sweep: what it offered and what the link carried.
struct SweepResult {
    SweepStep step;
    double offeredBytesPerSecond = 0;
    LinkFigures figures; // goodput: figures.bytesPerSecond
};

// The load sweep (扫描): a test in 发送 at each step of a table in turn, N packets each. A step
// ends as a test does, once the echoes of its packets are in or given up, so the next starts
// with no stragglers of it on their way. Stop, or any end of the port, ends the sweep at once;
// the steps finished before stay.
class LoadSweep : public QObject {
    Q_OBJECT

public:
    // Goodput below this share of what the steps before carried of their load: saturated.
    static constexpr double kFollowing = 0.9;

    explicit LoadSweep(LinkPort &link, QObject *parent = nullptr);

    // The reason in Chinese when it cannot start.
    std::optional<QString> start(const QList<SweepStep> &steps, quint32 packetsPerStep);
    void stop();
    bool running() const { return m_running; }
    // The step under way, from 0; the count of steps once ended.
    int currentStep() const { return int(m_results.size()); }
    const QList<SweepStep> &steps() const { return m_steps; }
    const std::vector<SweepResult> &results() const { return m_results; }
    // The first step whose goodput stopped following its offered load; none while all follow.
    std::optional<int> saturation() const { return saturationOf(m_results); }
    static std::optional<int> saturationOf(const std::vector<SweepResult> &results);

signals:
    void changed();
    void finished();

private:
    std::optional<QString> startStep();
    void stepEnded();
    void end();

    LinkPort &m_link;
    QList<SweepStep> m_steps;
    quint32 m_packets = 100;
    std::vector<SweepResult> m_results;
    bool m_running = false;
    bool m_starting = false;
};
