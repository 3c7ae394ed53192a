#include "toolkit/lockedtextbox.h"

#include "toolkit/fonts.h"
#include "toolkit/keyascii.h"
#include "toolkit/twips.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <utility>

namespace {

constexpr int kRefreshMs = 100;

// The box shows display-only line breaks; what leaves it (copy, drag) is the model's text, with
// its own line breaks.
class LockedEdit : public QPlainTextEdit {
public:
    LockedEdit(QWidget *parent, std::function<QString()> selectedModelText)
        : QPlainTextEdit(parent), m_selectedModelText(std::move(selectedModelText)) {}

protected:
    QMimeData *createMimeDataFromSelection() const override {
        auto *data = new QMimeData;
        data->setText(m_selectedModelText());
        return data;
    }

private:
    std::function<QString()> m_selectedModelText;
};

} // namespace

LockedTextBox::LockedTextBox(Form &form, const ControlPlace &place, QString text)
    : Control(form, place), m_initialText(std::move(text)) {}

QWidget *LockedTextBox::createWidget(QWidget *parent) {
    m_model.setText(m_initialText);
    m_layout = DisplayLayout{};
    m_layout.width = lineWidth();
    m_shown = TextDisplay(m_initialText, m_layout);
    m_headDropped = 0;
    m_incremental = true;
    m_pushPending = false;
    m_widgetNewer = false;
    auto markNewer = [this] {
        if (!m_pushing)
            m_widgetNewer = true;
    };
    m_edit = new LockedEdit(parent, [this] { return selectedText(); });
    m_edit->setTabChangesFocus(true);
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // At high rates most of what the tool writes is cut away before anyone could read it, so
    // the box redraws at most 10 times a second.
    m_refresh = new QTimer(m_edit);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(kRefreshMs);
    QObject::connect(m_refresh, &QTimer::timeout, m_edit, [this] { flushToWidget(); });
    m_edit->setReadOnly(true);
    m_edit->setUndoRedoEnabled(false);
    m_edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_edit->setPlainText(m_shown.text());
    QObject::connect(m_edit, &QPlainTextEdit::cursorPositionChanged, m_edit, markNewer);
    QObject::connect(m_edit, &QPlainTextEdit::selectionChanged, m_edit, markNewer);
    return m_edit;
}

void LockedTextBox::widgetDestroyed() {
    if (QWidget *w = widget())
        QObject::disconnect(w, nullptr, nullptr, nullptr);
    m_edit = nullptr;
    m_refresh = nullptr;
    m_pushPending = false;
    m_widgetNewer = false;
}

void LockedTextBox::pullFromWidget() {
    if (!m_widgetNewer)
        return;
    m_widgetNewer = false;
    m_headDropped = 0;
    m_incremental = true;
    if (!m_edit)
        return;
    const QTextCursor cursor = m_edit->textCursor();
    m_shown = TextDisplay(m_model.text(), m_layout);
    const int anchor = m_shown.toModel(cursor.anchor());
    const int position = m_shown.toModel(cursor.position());
    m_model.select(std::min(anchor, position), std::abs(position - anchor));
}

QString LockedTextBox::selectedText() {
    pullFromWidget();
    return m_model.text().mid(m_model.SelStart(), m_model.selLength());
}

int LockedTextBox::lineWidth() const {
    // As many characters as fit a line of the box, counted in digits: hex groups fill it.
    const QFont font = place().songtiPoints ? fonts::songti(*place().songtiPoints) : QFont();
    const QFontMetricsF metrics(font);
    const qreal width = twips::toPixels(place().width, twips::screenDpi()) -
                        QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 16;
    const qreal group = metrics.horizontalAdvance(QStringLiteral("00:"));
    return std::max(3, 3 * static_cast<int>(width / group));
}

void LockedTextBox::changed() {
    if (m_pushPending)
        return;
    m_pushPending = true;
    if (m_refresh)
        m_refresh->start();
}

void LockedTextBox::noteTextReplaced(const QString &text) {
    // A text that is the end of the old one drops the old head: the widget can lose those
    // characters instead of laying out the whole text again.
    const QString &old = m_model.text();
    if (text.size() <= old.size() && QStringView(old).endsWith(text)) {
        m_layout = m_layout.afterHeadCut(old, old.size() - text.size());
        m_headDropped += old.size() - text.size();
    } else {
        m_layout.origin = 0;
        m_layout.lineStart = 0;
        m_incremental = false;
    }
}

void LockedTextBox::showInEdit(const QString &display) {
    if (m_incremental && !m_shown.text().isEmpty() && m_headDropped < m_shown.modelLength()) {
        const int dropped = m_shown.toDisplay(static_cast<int>(m_headDropped));
        const QStringView kept = QStringView(m_shown.text()).sliced(dropped);
        if (QStringView(display).startsWith(kept)) {
            QTextCursor cursor(m_edit->document());
            cursor.beginEditBlock();
            if (dropped > 0) {
                cursor.setPosition(dropped, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(display.sliced(kept.size()));
            cursor.endEditBlock();
            return;
        }
    }
    m_edit->setPlainText(display);
}

void LockedTextBox::flushToWidget() {
    if (!m_pushPending || !m_edit)
        return;
    m_pushPending = false;
    m_refresh->stop();
    m_pushing = true;
    const QString &model = m_model.text();
    const int selStart = m_model.SelStart();
    const int selEnd = selStart + m_model.selLength();
    TextDisplay now(model, m_layout);
    if (now.text() != m_shown.text())
        showInEdit(now.text());
    const int start = now.toDisplay(selStart);
    const int end = now.toDisplay(selEnd);
    QTextCursor cursor = m_edit->textCursor();
    const bool atEnd = start == end && end == static_cast<int>(now.text().size());
    if (cursor.anchor() != start || cursor.position() != end) {
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(cursor);
    }
    QScrollBar *bar = m_edit->verticalScrollBar();
    if (atEnd)
        bar->setValue(bar->maximum()); // the caret is at the end: show the last line
    else
        m_edit->ensureCursorVisible();
    m_shown = std::move(now);
    m_headDropped = 0;
    m_incremental = true;
    m_pushing = false;
}

QString LockedTextBox::Text() {
    ensureLoaded();
    pullFromWidget();
    return m_model.Text();
}

void LockedTextBox::setText(const QString &text) {
    ensureLoaded();
    pullFromWidget();
    noteTextReplaced(text);
    m_model.setText(text);
    changed();
}

int LockedTextBox::textLength() {
    ensureLoaded();
    pullFromWidget();
    return m_model.textLength();
}

int LockedTextBox::SelStart() {
    ensureLoaded();
    pullFromWidget();
    return m_model.SelStart();
}

int LockedTextBox::SelLength() {
    ensureLoaded();
    pullFromWidget();
    return m_model.selLength();
}

void LockedTextBox::setSelStart(int position) {
    ensureLoaded();
    pullFromWidget();
    m_model.setSelStart(position);
    changed();
}

void LockedTextBox::setSelText(const QString &text) {
    ensureLoaded();
    pullFromWidget();
    if (m_model.SelStart() != m_model.textLength() || m_model.selLength() != 0)
        m_incremental = false;
    m_model.setSelText(text);
    changed();
}

bool LockedTextBox::filterEvent(QObject *watched, QEvent *event) {
    (void)watched;
    switch (event->type()) {
    case QEvent::KeyPress: {
        // What the user acts on is what the model holds.
        flushToWidget();
        const int16_t code = keyAscii(static_cast<QKeyEvent *>(event));
        if (code == 0)
            return false;
        int16_t key = code;
        if (KeyPress)
            KeyPress(key);
        // The handler may have closed the window; a changed code types nothing here either.
        return !widget() || key != code;
    }
    case QEvent::InputMethod:
        return true; // a read-only QPlainTextEdit still takes a commit while selectable
    default:
        flushToWidget();
        return false;
    }
}
