#include "toolkit/lockedtextbox.h"

#include "toolkit/keycode.h"
#include "toolkit/twips.h"

#include "toolkit/textview.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <utility>

LockedTextBox::LockedTextBox(Form &form, const ControlPlace &place, QString text)
    : TextBoxCore(form, place, std::move(text)) {}

QWidget *LockedTextBox::createWidget(QWidget *parent) {
    resetModel();
    m_layout = DisplayLayout{};
    m_layout.width = lineWidth();
    m_shown = TextDisplay(initialText(), m_layout);
    m_headDropped = 0;
    m_incremental = true;
    m_view = new TextView(parent);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setText(m_shown.text());
    // What leaves the box (copy, drag) is the model's text, with its own line breaks.
    m_view->exportSelection = [this] { return selectedText(); };
    // A box that could not be seen has not caught up; it does before it shows. One that can be
    // seen waits for its refresh.
    m_view->aboutToPaint = [this] {
        if (!m_refresh->isActive())
            flushToWidget();
    };
    QObject::connect(m_view, &TextView::selectionChanged, m_view, [this] { markWidgetNewer(); });
    // At high rates most of what the tool writes is cut away before anyone could read it, so
    // the box redraws at most 10 times a second; after a quiet spell it shows a write at once.
    m_refresh = new QTimer(m_view);
    m_refresh->setSingleShot(true);
    m_lastRefresh.invalidate();
    QObject::connect(m_refresh, &QTimer::timeout, m_view, [this] { flushToWidget(); });
    return m_view;
}

void LockedTextBox::widgetDestroyed() {
    TextBoxCore::widgetDestroyed();
    m_view = nullptr;
    m_refresh = nullptr;
}

void LockedTextBox::readWidget() {
    if (!m_view)
        return;
    // The view shows m_shown; the model may have lost characters off its head since.
    const auto toModel = [this](int shown) {
        return std::clamp(m_shown.toModel(shown) - static_cast<int>(m_headDropped), 0,
                          m_model.textLength());
    };
    const int anchor = toModel(m_view->anchor());
    const int position = toModel(m_view->position());
    m_model.select(std::min(anchor, position), std::abs(position - anchor));
}

QString LockedTextBox::selectedText() {
    pullFromWidget();
    return m_model.Text().mid(m_model.SelStart(), m_model.SelLength());
}

int LockedTextBox::lineWidth() const {
    // As many characters as fit a line of the box, counted in digits: hex groups fill it.
    const QFont font = TextView::shownFont(designFont().value_or(QFont()));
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
    if (!m_refresh || !seen())
        return;
    const int every = m_pace.interval();
    const qint64 since = m_lastRefresh.isValid() ? m_lastRefresh.elapsed() : every;
    m_refresh->start(static_cast<int>(std::clamp<qint64>(every - since, 0, every)));
}

bool LockedTextBox::seen() const {
    const QWidget *window = m_view ? m_view->window() : nullptr;
    return window && m_view->isVisible() && !window->isMinimized() && window->windowHandle() &&
           window->windowHandle()->isExposed();
}

void LockedTextBox::noteTextReplaced(const QString &text) {
    // A text that is the end of the old one drops the old head: the widget can lose those
    // characters instead of laying out the whole text again.
    const QString &old = m_model.Text();
    if (text.size() <= old.size() && QStringView(old).endsWith(text)) {
        m_layout = m_layout.afterHeadCut(old, old.size() - text.size());
        m_headDropped += old.size() - text.size();
    } else {
        m_layout.origin = 0;
        m_layout.lineStart = 0;
        m_incremental = false;
    }
}

void LockedTextBox::showInView(const QString &display) {
    if (m_incremental && !m_shown.text().isEmpty() && m_headDropped < m_shown.modelLength()) {
        const int dropped = m_shown.toDisplay(static_cast<int>(m_headDropped));
        const QStringView kept = QStringView(m_shown.text()).sliced(dropped);
        if (QStringView(display).startsWith(kept)) {
            m_view->dropHeadAndAppend(dropped, QStringView(display).sliced(kept.size()));
            return;
        }
    }
    m_view->setText(display);
}

void LockedTextBox::flushToWidget() {
    if (!m_pushPending || !m_view)
        return;
    m_pushPending = false;
    m_refresh->stop();
    m_lastRefresh.start();
    m_pushing = true;
    const QString &model = m_model.Text();
    const int selStart = m_model.SelStart();
    const int selEnd = selStart + m_model.SelLength();
    TextDisplay now(model, m_layout);
    m_pace.before(*m_view, seen());
    if (now.text() != m_shown.text())
        showInView(now.text());
    const int start = now.toDisplay(selStart);
    const int end = now.toDisplay(selEnd);
    m_view->setSelection(start, end);
    if (start == end && end == static_cast<int>(now.text().size()))
        m_view->scrollToEnd(); // the caret is at the end: show the last line
    else
        m_view->ensureCaretVisible();
    m_pace.after(*m_view);
    m_shown = std::move(now);
    m_headDropped = 0;
    m_incremental = true;
    m_pushing = false;
    if (Redrawn)
        Redrawn();
}

void LockedTextBox::replaceText(const QString &text) {
    noteTextReplaced(text);
    m_model.setText(text);
}

void LockedTextBox::replaceSelection(const QString &text) {
    if (m_model.SelStart() != m_model.textLength() || m_model.SelLength() != 0)
        m_incremental = false;
    m_model.setSelText(text);
}

bool LockedTextBox::filterEvent(QObject *watched, QEvent *event) {
    (void)watched;
    switch (event->type()) {
    case QEvent::KeyPress: {
        // What the user acts on is what the model holds.
        flushToWidget();
        const int16_t code = keyCode(static_cast<QKeyEvent *>(event));
        if (code == 0)
            return false;
        const int16_t key = raiseKeyPress(code);
        // The handler may have closed the window; a changed code types nothing here either.
        return !widget() || key != code;
    }
    case QEvent::InputMethod:
        return true;
    default:
        flushToWidget();
        return false;
    }
}
