#include "serial/linepace.h"

#include <algorithm>

void LinePace::start(const LineSettings &settings) {
    const double bits =
        1 + settings.dataBits + (settings.parity == 'n' ? 0 : 1) + settings.stopBits;
    m_charTimeNs = static_cast<qint64>(bits * 1e9 / std::max(settings.baud, 1));
    clear();
}

void LinePace::handed(qint64 bytes) {
    // A line that has sent all it was handed starts afresh; one still busy goes on.
    if (!m_since.isValid() || onTheWay() == 0) {
        m_since.start();
        m_handed = 0;
    }
    m_handed += bytes;
}

qint64 LinePace::onTheWay() const {
    if (!m_since.isValid() || m_charTimeNs <= 0)
        return 0;
    const qint64 gone = m_since.nsecsElapsed() / m_charTimeNs;
    return std::max<qint64>(m_handed - gone, 0);
}

void LinePace::clear() {
    m_handed = 0;
    m_since.invalidate();
}
