#include "toolkit/entrydisplay.h"

#include <algorithm>

namespace {

bool isLineBreak(QChar ch) {
    return ch == u'\r' || ch == u'\n';
}

void eraseRange(std::vector<int> &v, int from, int to) {
    const auto first = std::lower_bound(v.begin(), v.end(), from);
    const auto last = std::lower_bound(first, v.end(), to);
    v.erase(first, last);
}

void shiftFrom(std::vector<int> &v, int from, int by) {
    for (auto it = std::lower_bound(v.begin(), v.end(), from); it != v.end(); ++it)
        *it += by;
}

void insertAt(std::vector<int> &v, int base, const std::vector<int> &offsets) {
    auto at = std::lower_bound(v.begin(), v.end(), base);
    std::vector<int> placed(offsets.size());
    std::transform(offsets.begin(), offsets.end(), placed.begin(),
                   [base](int offset) { return base + offset; });
    v.insert(at, placed.begin(), placed.end());
}

} // namespace

EntryDisplay::Piece EntryDisplay::render(QStringView model, int width) {
    Piece piece;
    piece.text.reserve(model.size() + (width > 0 ? model.size() / width + 1 : 0));
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < model.size(); ++i) {
        const QChar ch = model[i];
        if (ch == u'\r' && i + 1 < model.size() && model[i + 1] == u'\n') {
            piece.pairs.push_back(static_cast<int>(piece.text.size()));
            piece.text += u'\n';
            lineStart = ++i + 1;
            continue;
        }
        if (isLineBreak(ch)) {
            piece.text += u'\n';
            lineStart = i + 1;
            continue;
        }
        if (width > 0 && i > lineStart && (i - lineStart) % width == 0) {
            piece.soft.push_back(static_cast<int>(piece.text.size()));
            piece.text += u'\n';
        }
        piece.text += ch;
    }
    return piece;
}

QString EntryDisplay::reset(const QString &model) {
    Piece piece = render(model, m_width);
    m_soft = std::move(piece.soft);
    m_pairs = std::move(piece.pairs);
    m_length = static_cast<int>(piece.text.size());
    return piece.text;
}

int EntryDisplay::softBefore(int displayPosition) const {
    return static_cast<int>(std::lower_bound(m_soft.begin(), m_soft.end(), displayPosition) -
                            m_soft.begin());
}

int EntryDisplay::pairsBefore(int displayPosition) const {
    return static_cast<int>(std::lower_bound(m_pairs.begin(), m_pairs.end(), displayPosition) -
                            m_pairs.begin());
}

bool EntryDisplay::isSoftBreak(int displayPosition) const {
    return std::binary_search(m_soft.begin(), m_soft.end(), displayPosition);
}

int EntryDisplay::toModel(int displayPosition) const {
    const int d = std::clamp(displayPosition, 0, m_length);
    return d - softBefore(d) + pairsBefore(d);
}

int EntryDisplay::toDisplay(int modelPosition) const {
    // The last display position that maps to at most the model position: behind a display-only
    // break, before the line break of a CR LF pair whose middle it is.
    int low = 0;
    int high = m_length;
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (toModel(mid) <= modelPosition)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

QString EntryDisplay::shown(const QString &model, int from, int to) const {
    from = std::clamp(from, 0, m_length);
    to = std::clamp(to, from, m_length);
    QString text;
    text.reserve(to - from);
    int m = toModel(from);
    for (int d = from; d < to; ++d) {
        if (isSoftBreak(d)) {
            text += u'\n';
            continue;
        }
        const QChar ch = m < model.size() ? model[m] : QChar(u'\n');
        text += isLineBreak(ch) ? QChar(u'\n') : ch;
        m += std::binary_search(m_pairs.begin(), m_pairs.end(), d) ? 2 : 1;
    }
    return text;
}

void EntryDisplay::replace(int from, int removed, const Piece &piece) {
    const int added = static_cast<int>(piece.text.size());
    eraseRange(m_soft, from, from + removed);
    eraseRange(m_pairs, from, from + removed);
    shiftFrom(m_soft, from + removed, added - removed);
    shiftFrom(m_pairs, from + removed, added - removed);
    insertAt(m_soft, from, piece.soft);
    insertAt(m_pairs, from, piece.pairs);
    m_length += added - removed;
}

EntryDisplay::Region EntryDisplay::settle(const QString &model, int from, int to) const {
    const int size = static_cast<int>(model.size());
    from = std::clamp(from, 0, size);
    to = std::clamp(to, from, size);
    // Back to where the display line began: a line break, or a display-only break, which stands
    // before a character the edit did not touch.
    int softModel = -1;
    for (int k = softBefore(toDisplay(from)) - 1; k >= 0; --k) {
        softModel = toModel(m_soft[k]);
        if (softModel < from)
            break;
        softModel = -1;
    }
    int start = std::max(softModel, 0);
    for (int j = from - 1; j > softModel && j >= 0; --j) {
        if (isLineBreak(model[j])) {
            start = j + 1;
            break;
        }
    }
    if (start > 0 && start < size && model[start] == u'\n' && model[start - 1] == u'\r')
        --start; // a CR LF pair is never split
    int end = to;
    while (end < size && !isLineBreak(model[end]))
        ++end;
    if (end < size)
        end += model[end] == u'\r' && end + 1 < size && model[end + 1] == u'\n' ? 2 : 1;
    Region region;
    region.displayFrom = toDisplay(start);
    region.displayTo = toDisplay(end);
    region.piece = render(QStringView(model).sliced(start, end - start), m_width);
    return region;
}
