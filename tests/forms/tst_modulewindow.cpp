/*
 * Checks what the two module windows do to the input mode of MSComm1: showing either one switches
 * it to binary, and closing it sets the mode that fits the main window's receive format. The tests
 * are data-driven over Window, and the helpers turn that value into the form and the click that
 * opens it. The form and the click must belong together, because whileModal() is given both.
 */
#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "support/formtesting.h"
#include "support/openporttest.h"

#include <QtTest>

using formtesting::whileModal;

namespace {

// The two module windows, each shown through its button in the main window.
enum class Window { Parameters, Command };

Form &formOf(Window window) {
    // Whatever is not Parameters counts as Command, here and in clickOpener(), so a new enumerator
    // needs a branch in both.
    if (window == Window::Parameters)
        return mulesets::instance();
    return command::instance();
}

void clickOpener(Window window) {
    if (window == Window::Parameters)
        demo::instance().Command4_Click();
    else
        demo::instance().Command2_Click();
}

bool showWindow(Window window, const std::function<void()> &body) {
    return whileModal(
        formOf(window), [window] { clickOpener(window); }, body);
}

// Shared by tests that need one row per window; the column name must match the QFETCH variable.
void addWindowRows() {
    QTest::addColumn<Window>("window");
    QTest::newRow("mulesets") << Window::Parameters;
    QTest::newRow("command") << Window::Command;
}

} // namespace

// Lets Window be stored in a test data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Window)

class TestModuleWindow : public OpenPortTest {
    Q_OBJECT

private slots:
    void loadSetsBinaryInput_data() { addWindowRows(); }
    void loadSetsBinaryInput() {
        QFETCH(Window, window);
        demo &main = demo::instance();
        // Starting from text mode proves that the binary mode seen below comes from showing the
        // window.
        QCOMPARE(main.MSComm1.InputMode(), MSComm::comInputModeText);
        QVERIFY(showWindow(
            window, [&] { QCOMPARE(main.MSComm1.InputMode(), MSComm::comInputModeBinary); }));
    }

    void closingSetsInputModeOfReceiveFormat_data() {
        QTest::addColumn<Window>("window");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<int>("mode");
        // The mode is cast to int to match its column type. It depends on the receive format
        // alone, so both windows have the same pair of rows.
        QTest::newRow("mulesets, characters")
            << Window::Parameters << false << int(MSComm::comInputModeText);
        QTest::newRow("mulesets, hex")
            << Window::Parameters << true << int(MSComm::comInputModeBinary);
        QTest::newRow("command, characters")
            << Window::Command << false << int(MSComm::comInputModeText);
        QTest::newRow("command, hex") << Window::Command << true << int(MSComm::comInputModeBinary);
    }
    void closingSetsInputModeOfReceiveFormat() {
        QFETCH(Window, window);
        QFETCH(bool, hex);
        QFETCH(int, mode);
        demo &main = demo::instance();
        if (hex)
            main.Check2.setValue(1);
        // recvmode is true for characters and false for hex, the opposite sense of the hex column.
        QCOMPARE(main.vars.recvmode, !hex);
        QVERIFY(showWindow(window, [&] {
            // Another mode than the one closing should leave, so that the closing must set it.
            main.MSComm1.setInputMode(mode == MSComm::comInputModeText ? MSComm::comInputModeBinary
                                                                       : MSComm::comInputModeText);
        }));
        // In a hex row the body has left text mode behind, so only the closing can have brought
        // binary back; in a character row it is the reverse.
        QCOMPARE(main.MSComm1.InputMode(), mode);
    }
};

QTEST_MAIN(TestModuleWindow)
#include "tst_modulewindow.moc"
