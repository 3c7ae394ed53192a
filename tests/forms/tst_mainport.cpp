#include "forms/demo/demo.h"
#include "forms/mainport.h"

#include <QtTest>

// The windows reach the main window and its port through one accessor: the window that owns
// them, and the serial control the main window opens.
class TestMainPort : public QObject {
    Q_OBJECT

private slots:
    void isTheMainWindowsPort() {
        QCOMPARE(&mainport(), &demo::instance().MSComm1);
        QCOMPARE(&mainwindow(), static_cast<Form *>(&demo::instance()));
    }
};

QTEST_MAIN(TestMainPort)
#include "tst_mainport.moc"
