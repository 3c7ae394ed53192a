/*
 * Opens a context menu that the caller's function fills. install puts one filter object on the
 * widget; at each context menu event the filter gets a standard or an empty menu, has the function
 * add to it, runs it and deletes it. The event is consumed, so the widget's own menu doesn't open
 * as well.
 */
#include "toolkit/contextmenu.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace contextmenu {

namespace {

// `at` is in the widget's coordinates and is mapped to the viewport for the two scrolling editors.
// Other kinds of widget give null, and the filter then starts from an empty menu.
QMenu *standardMenu(QWidget *widget, const QPoint &at) {
    if (auto *edit = qobject_cast<QPlainTextEdit *>(widget))
        return edit->createStandardContextMenu(edit->viewport()->mapFrom(widget, at));
    if (auto *edit = qobject_cast<QTextEdit *>(widget))
        return edit->createStandardContextMenu(edit->viewport()->mapFrom(widget, at));
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->createStandardContextMenu();
    return nullptr;
}

// Catches the context menu event of the widget, or of its viewport where it scrolls.
class MenuFilter : public QObject {
public:
    // The widget is the filter's parent, so the filter and the function it holds go with it.
    MenuFilter(QWidget *widget, bool standard, std::function<void(QMenu &)> build)
        : QObject(widget), m_widget(widget), m_standard(standard), m_build(std::move(build)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ContextMenu)
            return false;
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QPoint at = m_widget->mapFromGlobal(menuEvent->globalPos());
        // The window may go while the menu is up (a handler closes it); the menu goes with it.
        QPointer<QMenu> menu = m_standard ? standardMenu(m_widget, at) : nullptr;
        if (!menu)
            menu = new QMenu(m_widget);
        m_build(*menu);
        // exec runs its own event loop until the menu closes. If the widget is deleted meanwhile,
        // the menu and this filter go too: the QPointer turns null, the delete below does nothing,
        // and no member may be touched from here on.
        menu->exec(menuEvent->globalPos());
        delete menu.data();
        (void)watched;
        return true;
    }

private:
    QWidget *m_widget;
    bool m_standard;
    std::function<void(QMenu &)> m_build;
};

} // namespace

void install(QWidget *widget, bool standard, std::function<void(QMenu &menu)> build) {
    if (!widget)
        return;
    auto *filter = new MenuFilter(widget, standard, std::move(build));
    widget->installEventFilter(filter);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
        area->viewport()->installEventFilter(filter);
}

} // namespace contextmenu
