#pragma once

#include "support/msgboxes.h"
#include "support/scriptedport.h"

#include <QObject>
#include <memory>

// A test of the windows with the port open: before each test function the tool starts as a user
// leaves it who has opened port 2, a fresh scripted port, at 1200 baud through the port dialog's
// routine; the boxes that answered its message are cleared. After each, the tool is reset.
class OpenPortTest : public QObject {
    Q_OBJECT

protected:
    ScriptedPort *port = nullptr;
    std::unique_ptr<MessageBoxes> boxes;

private slots:
    void init();
    void cleanup();
};
