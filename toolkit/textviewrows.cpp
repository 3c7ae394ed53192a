#include "toolkit/textview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <utility>

// What the view draws: the rows in view, painted, and kept from one change to the next. A
// change is noted, and before the window paints the rows in view are compared with those
// drawn: the viewport scrolls what is still in view to its new rows, and only the rows that
// differ are painted (with their neighbours, which a tall glyph may reach into).

void TextView::setKeepsDrawing(bool keep) {
    m_keepsDrawing = keep;
    redrawAll();
}

void TextView::redrawAll() {
    m_stale = false;
    m_drawnKnown = false;
    viewport()->update();
}

void TextView::changed() {
    if (!m_keepsDrawing || !m_drawnKnown) {
        redrawAll();
        return;
    }
    if (m_stale)
        return;
    m_stale = true;
    // A pixel of the margin, so that the window asks for a paint and the rows get compared.
    viewport()->update(0, 0, 1, 1);
}

TextView::Start TextView::firstInView(int top) {
    // Skip the paragraphs above the view by their line counts, laid out or not: from the end
    // back when the view is nearer the end, so that a long text scrolled to its end costs the
    // lines in view, not all it holds.
    Start at;
    if (top > m_totalLines / 2) {
        at.index = m_paragraphs.size() - 1;
        at.line = m_totalLines - m_paragraphs.back().lines;
        at.position = m_length - static_cast<int>(m_paragraphs.back().text.size());
        while (at.index > 0 && at.line > top) {
            --at.index;
            at.line -= m_paragraphs[at.index].lines;
            at.position -= static_cast<int>(m_paragraphs[at.index].text.size()) + 1;
        }
    }
    for (; at.index < m_paragraphs.size(); ++at.index) {
        Paragraph &paragraph = m_paragraphs[at.index];
        if (at.line + paragraph.lines > top) {
            layoutOf(paragraph);
            if (at.line + paragraph.lines > top)
                break;
        }
        at.line += paragraph.lines;
        at.position += static_cast<int>(paragraph.text.size()) + 1;
    }
    return at;
}

std::vector<TextView::Row> TextView::rowsInView() {
    // The rows of the viewport, and one beyond each end: a line reaching into the margin above,
    // and lines whose glyphs may reach into a row in view.
    const int height = lineHeight();
    const int count = std::max(0, (viewport()->height() - kMargin + height - 1) / height) + 2;
    std::vector<Row> rows(static_cast<size_t>(count));
    const int top = verticalScrollBar()->value() - 1;
    const int selStart = std::min(m_anchor, m_position);
    const int selEnd = std::max(m_anchor, m_position);
    const bool caret = hasFocus() && m_caretShown;
    Start at = firstInView(std::max(0, top));
    for (; at.index < m_paragraphs.size() && at.line - top < count; ++at.index) {
        Paragraph &paragraph = m_paragraphs[at.index];
        QTextLayout &layout = layoutOf(paragraph);
        const int size = static_cast<int>(paragraph.text.size());
        const bool caretHere =
            caret && m_position >= at.position && m_position <= at.position + size;
        for (int n = 0; n < paragraph.lines; ++n) {
            const int r = at.line + n - top;
            if (r < 0 || r >= count)
                continue;
            const QTextLine line = layout.lineAt(n);
            const int from = at.position + (line.isValid() ? line.textStart() : 0);
            const int to = from + (line.isValid() ? line.textLength() : 0);
            Row &row = rows[static_cast<size_t>(r)];
            row.paragraph = paragraph.id;
            row.line = n;
            if (selStart < to && selEnd > from) {
                row.selectedFrom = std::max(selStart, from) - from;
                row.selectedTo = std::min(selEnd, to) - from;
            }
            row.caret = caretHere ? m_position - at.position : -1;
        }
        at.line += paragraph.lines;
        at.position += size + 1;
    }
    return rows;
}

TextView::Sight TextView::sight() {
    const std::vector<Row> rows = rowsInView();
    Sight lines;
    for (size_t k = 1; k + 1 < rows.size(); ++k) // not the rows beyond the ends
        if (rows[k].paragraph != 0)
            lines.emplace_back(rows[k].paragraph, rows[k].line);
    return lines;
}

int TextView::shiftOf(const std::vector<Row> &now) const {
    // Row r shows now what row r + shift showed: tried are no shift and the shifts that bring
    // the first and the last line in view to where they were drawn.
    std::vector<int> tried{0};
    const auto drawnAt = [this](const Row &row, int r) {
        for (size_t j = 0; j < m_drawn.size(); ++j)
            if (m_drawn[j].sameLine(row))
                return static_cast<int>(j) - r;
        return 0;
    };
    const auto first =
        std::find_if(now.begin(), now.end(), [](const Row &row) { return row.paragraph != 0; });
    if (first != now.end())
        tried.push_back(drawnAt(*first, static_cast<int>(first - now.begin())));
    const auto last =
        std::find_if(now.rbegin(), now.rend(), [](const Row &row) { return row.paragraph != 0; });
    if (last != now.rend())
        tried.push_back(drawnAt(*last, static_cast<int>(now.rend() - last) - 1));
    int best = 0;
    int bestKept = -1;
    for (const int shift : tried) {
        int kept = 0;
        for (size_t r = 0; r < now.size(); ++r) {
            const size_t old = r + static_cast<size_t>(shift);
            kept += old < m_drawn.size() && m_drawn[old] == now[r];
        }
        if (kept > bestKept) {
            best = shift;
            bestKept = kept;
        }
    }
    return best;
}

void TextView::syncDrawn() {
    m_stale = false;
    std::vector<Row> now = rowsInView();
    updateScrollRange(); // what was laid out for the rows may have moved the end
    if (m_stale) {
        m_stale = false;
        now = rowsInView();
    }
    if (!m_drawnKnown || now.size() != m_drawn.size()) {
        redrawAll();
        return;
    }
    // Entry k of the rows is row k - 1 of the viewport: 0 the margin above, the last below.
    const int count = static_cast<int>(now.size());
    const int shift = shiftOf(now);
    const int height = lineHeight();
    const int width = viewport()->width();
    const std::vector<Row> drawn = std::exchange(m_drawn, std::move(now));
    const auto differs = [&](int k) {
        const int old = k + shift;
        return old < 0 || old >= count || !(drawn[size_t(old)] == m_drawn[size_t(k)]);
    };
    int kept = 0;
    for (int k = 1; k + 1 < count; ++k)
        kept += !differs(k);
    if (kept == 0) { // nothing in view stays: moving it would be wasted
        viewport()->update();
        return;
    }
    if (shift != 0) {
        viewport()->scroll(0, -shift * height,
                           QRect(0, kMargin, width, viewport()->height() - kMargin));
        viewport()->update(0, 0, width, kMargin);
    }
    for (int k = 0; k + 1 < count; ++k) {
        const bool near = differs(k) || (k > 0 && differs(k - 1)) || differs(k + 1);
        if (!near)
            continue;
        if (k == 0)
            viewport()->update(0, 0, width, kMargin);
        else
            viewport()->update(0, kMargin + (k - 1) * height, width, height);
    }
}

void TextView::paintEvent(QPaintEvent *event) {
    if (aboutToPaint)
        aboutToPaint();
    const bool whole = event->region().contains(viewport()->rect());
    if (m_stale) {
        // Painted before the rows were compared (an expose): this paint moves nothing that is
        // drawn, so the next one draws all.
        m_stale = false;
        m_drawnKnown = false;
        if (!whole)
            viewport()->update();
    }
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int height = lineHeight();
    const int top = verticalScrollBar()->value();
    const int selStart = std::min(m_anchor, m_position);
    const int selEnd = std::max(m_anchor, m_position);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const bool caret = hasFocus() && m_caretShown;
    // A neighbour's glyphs may reach into a painted row: lines a row beyond it are drawn too.
    const QRect reach = event->rect().adjusted(0, -height, 0, height);

    // From the line above the first row, which reaches into the margin and the first row.
    Start at = firstInView(std::max(0, top - 1));
    int y = kMargin - (top - at.line) * height;
    for (; at.index < m_paragraphs.size() && y < viewport()->height(); ++at.index) {
        Paragraph &paragraph = m_paragraphs[at.index];
        QTextLayout &layout = layoutOf(paragraph);
        const int size = static_cast<int>(paragraph.text.size());
        const int start = at.position;
        const QRect box(0, y, viewport()->width(), paragraph.lines * height);
        if (box.intersects(reach)) {
            QList<QTextLayout::FormatRange> selections;
            const int from = std::max(selStart, start) - start;
            const int to = std::min(selEnd, start + size) - start;
            if (to > from)
                selections.append({from, to - from, selected});
            const QPointF origin(kMargin - xOffset(), y);
            layout.draw(&painter, origin, selections, reach);
            if (caret && m_position >= start && m_position <= start + size)
                layout.drawCursor(&painter, origin, m_position - start, 1);
            for (int n = 0; n < paragraph.lines; ++n)
                m_rowsPainted += event->region().intersects(
                    QRect(0, y + n * height, viewport()->width(), height));
        }
        y += paragraph.lines * height;
        at.position += size + 1;
    }
    updateScrollRange();
    if (whole && m_keepsDrawing) {
        m_drawn = rowsInView();
        m_drawnKnown = true;
    }
}
