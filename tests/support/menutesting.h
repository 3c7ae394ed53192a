#pragma once

#include "toolkit/control.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

// Helpers for tests that use the areas' context menus and the file dialogs they open.

inline QWidget *viewportOf(Control &box) {
    return qobject_cast<QAbstractScrollArea *>(box.widget())->viewport();
}

// Opens the box's context menu with a right click, as the user would, and hands the shown
// menu to `act` (which picks an entry or closes it). The entries' texts, as shown, come back.
inline QStringList openMenu(Control &box, const std::function<void(QMenu &)> &act) {
    QStringList entries;
    QWidget *area = viewportOf(box);
    QTimer::singleShot(50, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("--") : action->text());
        act(*menu);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            area->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(area, &event);
    return entries;
}

// Picks the entry of that text with the keyboard.
inline std::function<void(QMenu &)> choose(const QString &text) {
    return [text](QMenu &menu) {
        for (QAction *action : menu.actions())
            if (action->text() == text)
                menu.setActiveAction(action);
        QTest::keyClick(&menu, Qt::Key_Return);
    };
}

inline void closeMenu(QMenu &menu) {
    menu.close();
}

// Answers the next file dialog, once it is up, with the path and the name filter whose text
// starts so.
inline void answerFileDialog(const QString &path, const QString &filterStart = QString(),
                             int tries = 100) {
    QTimer::singleShot(50, [=] {
        QFileDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                dialog = d;
        if (!dialog) {
            if (tries > 0)
                answerFileDialog(path, filterStart, tries - 1);
            return;
        }
        for (const QString &filter : dialog->nameFilters())
            if (!filterStart.isEmpty() && filter.startsWith(filterStart))
                dialog->selectNameFilter(filter);
        // Typed into the name field, as the user would.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}
