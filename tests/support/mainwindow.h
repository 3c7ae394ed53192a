#pragma once

#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"

#include <QStringList>
#include <QTest>

// The main window shown as the tool starts it: no other window loaded, no port known.
inline demo &startedMainWindow() {
    resetTool();
    demo &d = demo::instance();
    d.Show();
    return d;
}

// Shows the main window and opens its port 2 at 19200 baud on a simulated module, which then
// reports that it has started: the two boxes say so. A failed check fails the calling test,
// which returns when QTest::currentTestFailed().
inline void openOnStartedModule(demo &main, const MessageBoxes &boxes) {
    main.Show();
    QVERIFY(main.opencomport(QStringLiteral("19200"), QStringLiteral("2")));
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("该串口已经成功打开！"),
                                         QStringLiteral("模块已经开始工作！")}));
}

// Shows the main window and opens its port 2, mapped to the pseudo-terminal `pty`, at `baud`:
// the box says so, and is cleared. A failed check fails the calling test, which returns when
// QTest::currentTestFailed().
inline void openOnPty(demo &main, const Pty &pty, MessageBoxes &boxes, const QString &baud) {
    QVERIFY(pty.isValid());
    PortRegistry::instance().map(2, pty.slavePath());
    main.Show();
    QVERIFY(main.opencomport(baud, QStringLiteral("2")));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("该串口已经成功打开！")});
    boxes.clear();
}
