#include "sim/gilbertelliott.h"

#include <algorithm>
#include <cmath>

GilbertElliott::GilbertElliott(int goodMs, int badMs, double goodLoss, double badLoss)
    : m_goodUs(qint64(std::max(goodMs, 1)) * 1000), m_badUs(qint64(std::max(badMs, 1)) * 1000),
      m_goodLoss(goodLoss), m_badLoss(badLoss) {}

qint64 GilbertElliott::lengthUs(QRandomGenerator &draw) const {
    const auto meanUs = double(m_bad ? m_badUs : m_goodUs);
    // 1 − u lies in (0, 1]: its logarithm is finite.
    return std::max<qint64>(1, qint64(-meanUs * std::log(1.0 - draw.generateDouble())));
}

void GilbertElliott::restart(qint64 nowUs, QRandomGenerator &draw) {
    m_bad = draw.generateDouble() * double(m_goodUs + m_badUs) < double(m_badUs);
    // Memoryless: what is left of a state is as long as a whole one.
    m_untilUs = nowUs + lengthUs(draw);
}

bool GilbertElliott::loses(qint64 atUs, QRandomGenerator &draw) {
    while (atUs >= m_untilUs) {
        m_bad = !m_bad;
        m_untilUs += lengthUs(draw);
    }
    const double loss = m_bad ? m_badLoss : m_goodLoss;
    return loss >= 1.0 || (loss > 0 && draw.generateDouble() < loss);
}

double GilbertElliott::longRunLoss(int goodMs, int badMs, double goodLoss, double badLoss) {
    return (goodMs * goodLoss + badMs * badLoss) / double(goodMs + badMs);
}

double GilbertElliott::meanFadeRun(int badMs, double intervalMs) {
    // A fade holds at least one burst; each next one is still in it with e^(−I / bad).
    return 1.0 / (1.0 - std::exp(-intervalMs / badMs));
}
