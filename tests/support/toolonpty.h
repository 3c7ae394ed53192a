#pragma once

#include "support/freshtool.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"
#include "support/pty.h"

// The tool started afresh (FreshTool) with its main window open on port 2, a kernel
// pseudo-terminal whose far end the test holds as the module's end of the line; the opening's box
// is seen and cleared. Made in init(), dropped in cleanup(): the tool is reset before the far
// end goes.
class ToolOnPty {
public:
    ToolOnPty() = default;
    ~ToolOnPty() { resetTool(); }
    ToolOnPty(const ToolOnPty &) = delete;
    ToolOnPty &operator=(const ToolOnPty &) = delete;

    // A failed check fails the calling test, which returns when QTest::currentTestFailed().
    void open(const QString &baud) {
        QVERIFY(tool.isValid());
        openOnPty(demo::instance(), pty, boxes, baud);
    }

    FreshTool tool;
    Pty pty;
    MessageBoxes boxes;
};
