/*
 * Decides which bursts a receiver loses by comparing time spans against two histories, its own
 * sends and the bursts it heard. A burst can be lost after it was recorded: a later send or a
 * later overlapping burst clears its held flag and returns its id, so the caller has to act on the
 * ids that come back. Once cleared, a record's id is not returned again.
 */
#include "sim/halfduplex.h"

#include <algorithm>

namespace {

// The spans are half-open: [0, 10) and [10, 20) only touch and do not overlap, [0, 10) and [9, 20)
// do.
bool overlap(qint64 startUs, qint64 endUs, qint64 otherStartUs, qint64 otherEndUs) {
    return startUs < otherEndUs && otherStartUs < endUs;
}

} // namespace

void HalfDuplex::clear() {
    m_sent.clear();
    m_heard.clear();
}

std::vector<quint64> HalfDuplex::sending(qint64 startUs, qint64 endUs) {
    std::vector<quint64> deafTo;
    for (OnAir &heard : m_heard) {
        if (heard.held && overlap(startUs, endUs, heard.startUs, heard.endUs)) {
            heard.held = false;
            deafTo.push_back(heard.id);
        }
    }
    if (m_sent.size() >= size_t(kKept))
        m_sent.pop_front();
    m_sent.push_back({startUs, endUs, QString(), 0, false});
    return deafTo;
}

HalfDuplex::Hearing HalfDuplex::hearing(qint64 startUs, qint64 endUs, const QString &peer,
                                        quint64 id, bool held) {
    Hearing result;
    result.deaf = std::any_of(m_sent.begin(), m_sent.end(), [&](const OnAir &own) {
        return overlap(startUs, endUs, own.startUs, own.endUs);
    });
    for (OnAir &other : m_heard) {
        // Bursts of the same peer do not collide with each other.
        if (other.peer == peer || !overlap(startUs, endUs, other.startUs, other.endUs))
            continue;
        result.collided = true;
        if (other.held) {
            other.held = false;
            result.alsoLost.push_back(other.id);
        }
    }
    if (m_heard.size() >= size_t(kKept))
        m_heard.pop_front();
    // A burst lost on arrival is still recorded, unheld: it can spoil later ones, but its id is
    // not reported again.
    m_heard.push_back({startUs, endUs, peer, id, held && !result.deaf && !result.collided});
    return result;
}

void HalfDuplex::forget(qint64 beforeUs) {
    for (std::deque<OnAir> *kept : {&m_sent, &m_heard}) {
        kept->erase(std::remove_if(kept->begin(), kept->end(),
                                   [&](const OnAir &onAir) { return onAir.endUs < beforeUs; }),
                    kept->end());
    }
}
