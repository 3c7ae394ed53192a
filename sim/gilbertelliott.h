#pragma once

#include <QRandomGenerator>

// A channel that fades: two states, good and bad, each lasting an exponentially distributed
// time with its own mean, one after the other (the Gilbert–Elliott model). A burst is lost with
// the loss of the state it goes on the air in. Over a long run the channel is bad for
// bad / (good + bad) of the time, so it loses
//     (good × goodLoss + bad × badLoss) / (good + bad)
// of the bursts; sent every I ms, the bursts lost in one fade (badLoss 1) number
// 1 / (1 − e^(−I / bad)) on average, about bad / I + ½.
class GilbertElliott {
public:
    GilbertElliott(int goodMs, int badMs, double goodLoss, double badLoss);

    // Starts afresh at `nowUs`, in a state drawn as the long run has them.
    void restart(qint64 nowUs, QRandomGenerator &draw);
    // Whether a burst that goes on the air at `atUs` (never before the one asked before) is lost.
    bool loses(qint64 atUs, QRandomGenerator &draw);
    bool bad() const { return m_bad; }

    static double longRunLoss(int goodMs, int badMs, double goodLoss, double badLoss);
    // The mean count of bursts lost in a row in one fade, for bursts every `intervalMs`, when the
    // bad state loses all and the good one none.
    static double meanFadeRun(int badMs, double intervalMs);

private:
    qint64 lengthUs(QRandomGenerator &draw) const;

    qint64 m_goodUs;
    qint64 m_badUs;
    double m_goodLoss;
    double m_badLoss;
    bool m_bad = false;
    qint64 m_untilUs = 0; // the present state ends
};
