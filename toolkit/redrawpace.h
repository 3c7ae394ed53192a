#pragma once

#include "toolkit/textview.h"

// Jump scrolling, as terminals do it, for a view that shows text as it comes: while every
// redraw fills the view with lines none of which it showed before (lines come faster than a
// page a redraw), the redraws come every kJumpMs instead of every `everyMs`, each showing the
// latest page; a redraw that keeps any line in view, as a trickle does, goes back to `everyMs`.
class RedrawPace {
public:
    static constexpr int kJumpMs = 250;

    explicit RedrawPace(int everyMs) : m_every(everyMs) {}

    // Before the view takes a redraw's change: the lines it shows, if it can be seen.
    void before(TextView &view, bool seen);
    // After it took the change.
    void after(TextView &view);
    bool jumping() const { return m_jumping; }
    // How long after a redraw the next one comes.
    int interval() const { return m_jumping ? kJumpMs : m_every; }

private:
    int m_every;
    TextView::Sight m_before;
    bool m_jumping = false;
};
