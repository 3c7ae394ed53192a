#include "toolkit/redrawpace.h"

#include <algorithm>

void RedrawPace::before(TextView &view, bool seen) {
    m_before = seen ? view.sight() : TextView::Sight{};
}

void RedrawPace::after(TextView &view) {
    // A full page of lines, none of which showed before.
    const TextView::Sight now = view.sight();
    const bool allNew = std::none_of(now.begin(), now.end(), [this](const auto &line) {
        return std::find(m_before.begin(), m_before.end(), line) != m_before.end();
    });
    m_jumping = !m_before.empty() && static_cast<int>(now.size()) >= view.pageLines() && allNew;
    m_before.clear();
}
