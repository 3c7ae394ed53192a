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

EntryDisplay::Piece EntryDisplay::render(QStringView model, int width, bool evenTail) {
    Piece piece;
    piece.text.reserve(model.size() + (width > 0 ? model.size() / width + 1 : 0));
    qsizetype tailStart = model.size();
    std::vector<qsizetype> tailBreaks; // where the even parts after the first begin, last first
    if (evenTail && width > 0) {
        tailStart = 0;
        for (qsizetype i = model.size(); i > 0; --i) {
            if (isLineBreak(model[i - 1])) {
                tailStart = i;
                break;
            }
        }
        const qsizetype length = model.size() - tailStart;
        const qsizetype parts = std::max<qsizetype>(1, (length + width - 1) / width);
        for (qsizetype k = parts - 1; k > 0; --k)
            tailBreaks.push_back(k * length / parts);
    }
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
        const bool breakHere = i >= tailStart
                                   ? !tailBreaks.empty() && tailBreaks.back() == i - tailStart
                                   : width > 0 && i > lineStart && (i - lineStart) % width == 0;
        if (breakHere) {
            if (i >= tailStart)
                tailBreaks.pop_back();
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

int EntryDisplay::softAtOrBefore(int modelPosition) const {
    // Display-only breaks stand in model order too.
    const auto it = std::partition_point(m_soft.begin(), m_soft.end(), [&](int display) {
        return toModel(display) <= modelPosition;
    });
    return it == m_soft.begin() ? -1 : toModel(*std::prev(it));
}

int EntryDisplay::softAfter(int modelPosition) const {
    const auto it = std::partition_point(m_soft.begin(), m_soft.end(), [&](int display) {
        return toModel(display) <= modelPosition;
    });
    return it == m_soft.end() ? -1 : toModel(*it);
}

EntryDisplay::Region EntryDisplay::settle(const QString &model, int from, int to) const {
    const int size = static_cast<int>(model.size());
    from = std::clamp(from, 0, size);
    to = std::clamp(to, from, size);
    // Where the paragraph that ends at the position begins: at its line's start, or at the
    // display-only break `soft` (a model position, -1 for none) found before it.
    auto paragraphStart = [&](int position, int soft) {
        for (int j = position - 1; j >= std::max(soft, 0); --j) {
            if (isLineBreak(model[j]))
                return j + 1;
        }
        return std::max(soft, 0);
    };
    const int half = m_width / 2;
    int start = paragraphStart(from, softAtOrBefore(from));
    if (start > 0 && !isLineBreak(model[start - 1])) {
        // The paragraph before is split again with this one when it is too short to stand alone,
        // or when the line from there fits one paragraph.
        const int before = paragraphStart(start, softAtOrBefore(start - 1));
        int lineEnd = before;
        while (lineEnd < size && !isLineBreak(model[lineEnd]) && lineEnd - before <= m_width)
            ++lineEnd;
        if (start - before < half || lineEnd - before <= m_width)
            start = before;
    }
    if (start > 0 && start < size && model[start] == u'\n' && model[start - 1] == u'\r')
        --start; // a CR LF pair is never split
    // To the end of the paragraph that holds `to`, or of its line.
    int lineStart = start;
    for (int j = to; j > start; --j) {
        if (isLineBreak(model[j - 1])) {
            lineStart = j;
            break;
        }
    }
    int end = to;
    bool lineEnds = true;
    for (int soft = softAfter(std::max(to - 1, start));; soft = softAfter(end)) {
        while (end < size && !isLineBreak(model[end]) && end != soft)
            ++end;
        // The line ended first, or nothing of it is left behind this break.
        if (end != soft || soft < 0 || end == size || isLineBreak(model[end]))
            break;
        // A paragraph long enough ends here, unless the rest of the line fits in with it.
        int lineEnd = end;
        while (lineEnd < size && !isLineBreak(model[lineEnd]) && lineEnd - lineStart <= m_width)
            ++lineEnd;
        if (end - lineStart >= half && lineEnd - lineStart > m_width) {
            lineEnds = false;
            break;
        }
    }
    if (lineEnds && end < size)
        end += model[end] == u'\r' && end + 1 < size && model[end + 1] == u'\n' ? 2 : 1;
    Region region;
    region.displayFrom = toDisplay(start);
    // A display-only break the region ends at stays.
    region.displayTo = lineEnds ? toDisplay(end) : toDisplay(end) - 1;
    region.piece = render(QStringView(model).sliced(start, end - start), m_width, !lineEnds);
    return region;
}
