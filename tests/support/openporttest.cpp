/*
 * Takes the main window through a real port opening before each test, so a failed opening shows up
 * here.
 */
#include "support/openporttest.h"

#include "forms/demo/demo.h"
#include "support/testports.h"

#include <QtTest>

void OpenPortTest::init() {
    resetTool();
    port = &installScriptedPort(2);
    boxes = std::make_unique<MessageBoxes>();
    demo::instance().Show();
    QVERIFY(demo::instance().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
    QCOMPARE(boxes->texts(), QStringList{QStringLiteral("该串口已经成功打开！")});
    boxes->clear();
}

void OpenPortTest::cleanup() {
    // Comes before `boxes` goes, so boxes raised by the reset are still answered.
    resetTool();
    boxes.reset();
}
