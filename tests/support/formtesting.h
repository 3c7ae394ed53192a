#pragma once

#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/textview.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <functional>

// Helpers for tests that drive the real windows.
namespace formtesting {

// Twips to pixels at the screen's DPI, worked out here rather than taken from the toolkit.
inline int px(int twipsValue) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return static_cast<int>(std::lround(twipsValue * dpi / 1440.0));
}

inline QRect pxRect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

// Runs `show` (a modal show that returns when the window closes); inside its event loop runs
// `body`, then closes `form` with its close box as the user would. True once `body` has run
// without a failed check and the show has returned with the window unloaded.
inline bool whileModal(Form &form, const std::function<void()> &show,
                       const std::function<void()> &body) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        if (form.isVisible())
            body();
        ran = true;
        if (form.window())
            form.window()->close();
    });
    show();
    return ran && !form.isLoaded() && !QTest::currentTestFailed();
}

// What a text box's widget shows, whichever kind of box it is.
inline QString shownText(const Control &control) {
    QWidget *w = control.widget();
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(w))
        return edit->toPlainText();
    if (auto *view = qobject_cast<TextView *>(w))
        return view->text();
    return QString();
}

// The controls that Tab stops at, in the order that it moves through them from `first`.
inline QList<const Control *> tabOrder(const QList<const Control *> &controls,
                                       const Control &first) {
    QList<const Control *> order;
    QWidget *w = first.widget();
    for (int guard = 0; w && guard < 1000; ++guard) {
        for (const Control *control : controls)
            if (control->widget() == w && (w->focusPolicy() & Qt::TabFocus) &&
                !order.contains(control))
                order.append(control);
        w = w->nextInFocusChain();
        if (w == first.widget())
            break;
    }
    return order;
}

} // namespace formtesting
