#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTextLayout;

// A read-only view of a plain text whose paragraphs are separated by '\n'. It lays out and
// paints only the paragraphs in view and keeps the layouts of paragraphs that did not change,
// so a text that loses its head and grows at its end costs the new lines only. What it has
// drawn stays: a change scrolls the lines still in view to their new rows and paints only the
// rows whose line, selection or caret changed. The user moves a
// caret and a selection with the mouse and the keyboard, copies (Ctrl+C, the context menu, a
// drag) and selects all; the text changes only through setText and dropHeadAndAppend.
// Positions count characters, a paragraph break as one.
class TextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    // The font the view draws with when given `font`.
    static QFont shownFont(QFont font);

    // Whether long paragraphs break into lines at the view's width (the default), or stay one
    // line each, scrolled sideways.
    void setWrapping(bool wrap);
    bool wrapping() const { return m_wrap; }

    QString text() const;
    int length() const { return m_length; }
    void setText(const QString &text);
    // Drops the first `count` characters and appends `tail`.
    void dropHeadAndAppend(int count, QStringView tail);

    // The characters from `start` up to `end`.
    QString textRange(int start, int end) const;
    // Paragraphs of the text (an empty text is one, empty).
    int paragraphCount() const { return static_cast<int>(m_paragraphs.size()); }
    // The characters of the first `count` paragraphs with the break behind each.
    int headLength(int count) const;

    int anchor() const { return m_anchor; }
    int position() const { return m_position; }
    // Puts the caret at `position` with the selection reaching back to `anchor`.
    void setSelection(int anchor, int position);
    // The same as the user's own selection (assistive technology makes it): selectionChanged
    // tells the owner.
    void selectFromOutside(int anchor, int position);
    bool hasSelection() const { return m_anchor != m_position; }

public slots:
    void selectAll();
    void copy();

public:
    // Scrolls so that the last line shows at the bottom.
    void scrollToEnd();
    // Scrolls as little as needed to bring the caret's line into view.
    void ensureCaretVisible();
    // The same for the line of the character at `position`.
    void ensureVisible(int position);
    // The caret's rectangle in the viewport.
    QRect caretRect();
    // The rectangle in the viewport of the character at `position`.
    QRect characterRect(int position);
    // The position nearest to a point of the viewport.
    int positionAt(QPoint viewportPoint);

    // What copy and drag hand out for the selection; the selected text as shown without it.
    std::function<QString()> exportSelection;
    // Runs before a paint, so that the owner can bring the text up to date only when it shows.
    std::function<void()> aboutToPaint;

    // Paragraph layouts made since the view was created: each costs shaping its text.
    quint64 layoutsMade() const { return m_layoutsMade; }
    // Rows of text painted since the view was created.
    quint64 rowsPainted() const { return m_rowsPainted; }
    // Off: every change repaints the whole view, the plain way, for comparing.
    void setKeepsDrawing(bool keep);

    // The lines in view (paragraph and line), to tell after a change whether any still shows.
    using Sight = std::vector<std::pair<quint64, int>>;
    Sight sight();
    // Whole lines the viewport shows.
    int pageLines() const;

signals:
    // The user moved the caret or changed the selection.
    void selectionChanged();
    // The text shown changed (at most as often as the owner gives it new text).
    void shownTextChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr int kMargin = 4; // around the text, as a text document has it

    struct Paragraph {
        QString text;
        std::unique_ptr<QTextLayout> layout; // none until the paragraph is shown or measured
        int lines = 1;                       // as laid out; 1 until then
        quint64 id = 0;                      // a new one whenever the text changes
    };
    // What one row of the viewport shows.
    struct Row {
        quint64 paragraph = 0; // its id; 0: nothing
        int line = 0;          // of the paragraph
        int selectedFrom = 0;  // of the row's characters; from == to: none
        int selectedTo = 0;
        int caret = -1; // where in the paragraph the caret shows, if it does
        bool sameLine(const Row &other) const {
            return paragraph == other.paragraph && line == other.line;
        }
        bool operator==(const Row &) const = default;
    };
    struct Place {
        int paragraph = 0;
        int start = 0; // position of the paragraph's first character
    };

    struct Start {
        size_t index = 0; // the first paragraph that reaches into the view
        int line = 0;     // its first line
        int position = 0; // its first character
    };
    // Lays out from the top of the view down as far as needed to know where it starts.
    Start firstInView(int top);
    void reset();
    Paragraph paragraphOf(QString text);
    void renewed(Paragraph &paragraph);
    // A change to what shows: the rows are compared with what is drawn before the next paint.
    void changed();
    void redrawAll();
    std::vector<Row> rowsInView();
    void syncDrawn();
    int shiftOf(const std::vector<Row> &now) const;
    QTextLayout &layoutOf(Paragraph &paragraph);
    void forgetLayouts();
    Place placeOf(int position) const;
    int firstLineOf(int paragraph) const;
    int lineHeight() const;
    int textWidth() const;
    int xOffset() const; // how far the text is scrolled sideways
    void updateScrollRange();
    // The position nearest x on visual line `wanted` of the whole text (0 above the first line,
    // the end below the last).
    int positionOnLine(int wanted, qreal x);
    QString shownSelection() const;
    void notifySelection();
    void moveCaret(int position, bool keepAnchor);
    int verticalMove(int lines);
    int lineEdge(bool end);
    int wordEdge(int position, bool forward);
    void userSelectionChanged();
    void restartBlink();

    std::deque<Paragraph> m_paragraphs; // never empty
    int m_length = 0;
    int m_totalLines = 1;
    int m_anchor = 0;
    int m_position = 0;
    quint64 m_layoutsMade = 0;
    quint64 m_rowsPainted = 0;
    quint64 m_nextId = 1;
    std::vector<Row> m_drawn; // what the viewport shows as last painted or scrolled
    bool m_drawnKnown = false;
    bool m_stale = false; // changed since m_drawn was brought up to date
    bool m_keepsDrawing = true;
    bool m_wrap = true;
    int m_widest = 0; // unwrapped: the widest line laid out since the layouts were last forgotten
    bool m_selecting = false;
    bool m_mayDrag = false;
    QPoint m_pressPoint;
    QBasicTimer m_blink;
    bool m_caretShown = true;
    QWidget *m_watchedWindow = nullptr;
};
