/*
 * Calls demo::opencomport with a baud text and a port text and checks what each call leaves
 * behind: the message shown, the MSComm properties, the open state and three buttons that follow
 * the result. startWithPty first plants values in those properties, so a test can tell from what
 * changed how far a call got before it failed. A MessageBoxes object is set up before the call to
 * record the boxes. Most tests run on a pseudo-terminal; the reply parser test uses a scripted
 * port to feed bytes in.
 */
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "serial/deviceport.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"

#include <QtTest>
#include <memory>

namespace {

// In order: port opened successfully, port invalid, port already open, type mismatch, overflow.
// Tests compare the whole text, so a change of wording or punctuation in the tool must be repeated
// here.
const QString kOpened = QStringLiteral("该串口已经成功打开！");
const QString kInvalid = QStringLiteral("该串口无效！请重新设置。");
const QString kHeld = QStringLiteral("该串口已经打开！请重新设置。");
const QString kMismatch = QStringLiteral("类型不匹配");
const QString kOverflow = QStringLiteral("溢出");
// The refusal of a baud text names it and the rates the control takes.
QString refused(const QString &baudText) {
    return QStringLiteral("无效属性值：波特率“%1”无效，请输入 50 到 4000000 之间的整数。")
        .arg(baudText);
}

// Values no opening writes, so a test sees which properties a run wrote.
constexpr int16_t kUntouchedPort = 7;
// The comma after the baud keeps this apart from what an opening writes: baud text 1200 gives
// "1200n,8,1".
const QString kUntouchedSettings = QStringLiteral("4800,n,8,1");

struct Buttons {
    bool c2, c3, c4;
};

Buttons portButtons() {
    demo &d = demo::instance();
    return {d.Command2.Enabled(), d.Command3.Enabled(), d.Command4.Enabled()};
}

// True only if all three buttons are in the asked state. A mixed state gives false for both
// arguments, so to prove the buttons disabled a test must ask for allPortButtons(false), not
// negate allPortButtons(true).
bool allPortButtons(bool enabled) {
    const Buttons b = portButtons();
    return b.c2 == enabled && b.c3 == enabled && b.c4 == enabled;
}

// The main window as at start, with port 2 on a pseudo-terminal and the control's properties
// set to values no opening writes.
void startWithPty(Pty &pty) {
    resetTool();
    PortRegistry::instance().map(2, pty.slavePath());
    demo &d = demo::instance();
    d.Show();
    MSComm &comm = d.MSComm1;
    // Both numbers start at 0 because an opening sets them to 1; a 1 found afterwards was written
    // by the call.
    comm.setRThreshold(0);
    comm.setInputLen(0);
    comm.setInputMode(MSComm::comInputModeBinary);
    comm.setSettings(kUntouchedSettings);
    comm.setCommPort(kUntouchedPort);
}

} // namespace

class TestOpenComPort : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every data row, even a failed one, so the shared demo instance does
    // not carry state into the next row.
    void cleanup() { resetTool(); }

    void opensFreePort_data() {
        QTest::addColumn<bool>("hexReceive");
        QTest::newRow("character receive") << false;
        QTest::newRow("hex receive") << true;
    }
    void opensFreePort() {
        QFETCH(bool, hexReceive);
        Pty pty;
        QVERIFY(pty.isValid());
        startWithPty(pty);
        demo &d = demo::instance();
        if (hexReceive)
            d.Check2.setValue(1);
        MSComm &comm = d.MSComm1;
        // Starts from the opposite of the mode the row expects. The binary mode left by
        // startWithPty would already match the hex row, and the later comparison would prove
        // nothing.
        comm.setInputMode(hexReceive ? MSComm::comInputModeText : MSComm::comInputModeBinary);

        MessageBoxes boxes;
        bool openWhileShown = false;
        bool disabledWhileShown = false;
        // The callback samples the state while the box is up and stores it in flags, since a
        // QVERIFY inside the lambda would only leave the lambda. The flags pin the order: port
        // open first, then the message, then the buttons enabled.
        boxes.setWhileShown([&](const MessageBoxes::Shown &) {
            openWhileShown = comm.PortOpen();
            disabledWhileShown = allPortButtons(false);
        });
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));

        QCOMPARE(boxes.shown().size(), 1);
        const MessageBoxes::Shown &box = boxes.shown().first();
        QCOMPARE(box.text, kOpened);
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        QVERIFY(!box.exclamation);
        QVERIFY(openWhileShown);
        QVERIFY(disabledWhileShown);
        QVERIFY(allPortButtons(true));
        QVERIFY(d.Command1.Enabled());

        QVERIFY(comm.PortOpen());
        QCOMPARE(comm.Settings(), QStringLiteral("1200n,8,1"));
        QCOMPARE(comm.CommPort(), int16_t(2));
        QCOMPARE(comm.RThreshold(), int16_t(1));
        QCOMPARE(comm.InputLen(), int16_t(1));
        QCOMPARE(comm.InputMode(),
                 hexReceive ? MSComm::comInputModeBinary : MSComm::comInputModeText);

        // The opened line carries bytes both ways.
        comm.setOutput("\xd7\xef");
        QCOMPARE(pty.read(2), QByteArray("\xd7\xef"));
    }

    // The last two columns show where a call stopped. A bad baud leaves both Settings and CommPort
    // untouched; a bad port text leaves only CommPort at 7, because Settings is written before the
    // port is accepted; a device that fails to open leaves CommPort at 2.
    void failingStep_data() {
        QTest::addColumn<QString>("setup"); // "", "held", "missing"
        QTest::addColumn<QString>("baund");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("settingsWritten");
        QTest::addColumn<int>("commPort"); // what CommPort holds afterwards
        auto S = [](const char *text) { return QString::fromUtf8(text); };
        // The column is declared int and QTest checks the type of each streamed value, so the
        // int16_t constant is widened first.
        const int untouched = kUntouchedPort;
        QTest::newRow("held by another open")
            << S("held") << S("1200") << S("2") << kHeld << true << 2;
        QTest::newRow("missing device")
            << S("missing") << S("1200") << S("2") << kInvalid << true << 2;
        QTest::newRow("port 0") << S("") << S("1200") << S("0") << kInvalid << true << untouched;
        QTest::newRow("port abc") << S("") << S("1200") << S("abc") << kMismatch << true
                                  << untouched;
        QTest::newRow("port empty")
            << S("") << S("1200") << S("") << kMismatch << true << untouched;
        QTest::newRow("port 99999")
            << S("") << S("1200") << S("99999") << kOverflow << true << untouched;
        QTest::newRow("baud abc") << S("") << S("abc") << S("2") << refused(S("abc")) << false
                                  << untouched;
    }
    void failingStep() {
        QFETCH(QString, setup);
        QFETCH(QString, baund);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(bool, settingsWritten);
        QFETCH(int, commPort);
        Pty pty;
        QVERIFY(pty.isValid());
        startWithPty(pty);
        // Built for every row but opened only for "held". Declared after the pty, it is destroyed
        // before it.
        DevicePort holder(pty.slavePath());
        // open() returns an error on failure and an empty optional on success, so the negation
        // asserts that the holder got the device.
        if (setup == QLatin1String("held"))
            QVERIFY(!holder.open(LineSettings{}));
        // Replaces the mapping startWithPty made for port 2 with a path that does not exist.
        if (setup == QLatin1String("missing"))
            PortRegistry::instance().map(2, pty.slavePath() + QStringLiteral("-gone"));
        demo &d = demo::instance();
        MSComm &comm = d.MSComm1;

        MessageBoxes boxes;
        QVERIFY(!d.opencomport(baund, port));

        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.shown().first().title, QStringLiteral("提示"));
        QVERIFY(!boxes.shown().first().exclamation);
        QVERIFY(allPortButtons(false));
        QVERIFY(d.Command1.Enabled());
        QVERIFY(!comm.PortOpen());
        // These three hold in every row, the bad baud included, so they are written whether or not
        // the baud and port texts are accepted.
        QCOMPARE(comm.RThreshold(), int16_t(1));
        QCOMPARE(comm.InputLen(), int16_t(1));
        QCOMPARE(comm.InputMode(), MSComm::comInputModeText);
        QCOMPARE(comm.Settings(),
                 settingsWritten ? baund + QStringLiteral("n,8,1") : kUntouchedSettings);
        QCOMPARE(int(comm.CommPort()), commPort);
        // A failed opening must not create an ordinary file at the missing device's path.
        if (setup == QLatin1String("missing"))
            QVERIFY(!QFileInfo::exists(pty.slavePath() + QStringLiteral("-gone")));
    }

    void failureAfterSuccessDisablesButtons() {
        Pty pty;
        QVERIFY(pty.isValid());
        startWithPty(pty);
        demo &d = demo::instance();
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("9600"), QStringLiteral("2")));
        QVERIFY(allPortButtons(true));
        // As the port dialog does before it calls again.
        d.MSComm1.setPortOpen(false);
        bool enabledWhileShown = false;
        // Installed after the first opening, so it sees only the box of the failing call.
        boxes.setWhileShown(
            [&](const MessageBoxes::Shown &) { enabledWhileShown = allPortButtons(true); });
        QVERIFY(!d.opencomport(QStringLiteral("9600"), QStringLiteral("abc")));
        // One recorder spans both calls, so the texts add up in order. The extra parentheses keep
        // the macro from splitting the braced list at its comma.
        QCOMPARE(boxes.texts(), (QStringList{kOpened, kMismatch}));
        QVERIFY(enabledWhileShown); // the buttons change after the user's OK
        QVERIFY(allPortButtons(false));
        QVERIFY(!d.MSComm1.PortOpen());
        // And the next good one enables them again.
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QVERIFY(allPortButtons(true));
    }

    // A reply cut off by closing the port leaves nothing behind: the parser starts afresh with
    // the next opening, and the next whole reply fills its field.
    void reopeningStartsTheReplyParserAfresh_data() {
        // Each row is the start of the eight-byte reply sent later, cut after one, two or four
        // bytes.
        QTest::addColumn<QByteArray>("cutOff");
        QTest::newRow("d7") << QByteArray::fromHex("d7");
        QTest::newRow("d7ef") << QByteArray::fromHex("d7ef");
        QTest::newRow("d7ef4330") << QByteArray::fromHex("d7ef4330");
    }
    void reopeningStartsTheReplyParserAfresh() {
        QFETCH(QByteArray, cutOff);
        resetTool();
        ScriptedPort &port = installScriptedPort(2);
        demo &d = demo::instance();
        d.Show();
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        for (char byte : cutOff)
            port.arrive(QByteArray(1, byte), true);
        // A nonzero state shows only that parsing has begun, perhaps after the first byte; the
        // short wait below lets the remaining bytes be handled before the port closes.
        QTRY_VERIFY(d.vars.replystate != 0);
        QTest::qWait(20);
        d.MSComm1.setPortOpen(false);

        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        // Checked before new bytes arrive, so the zero comes from closing and reopening and not
        // from a reply that ran to its end.
        QCOMPARE(d.vars.replystate, int16_t(0));
        // After d7 ef come two groups of 43 30 25, which the field shows as "433025,433025".
        port.arrive(QByteArray::fromHex("d7ef433025433025"), true);
        QTRY_COMPARE(mulesets::instance().Text1.Text(), QStringLiteral("433025,433025"));
        QCOMPARE(d.MSComm1.InBufferCount(), int16_t(0));
        QCOMPARE(d.vars.replystate, int16_t(0));
        QCOMPARE(d.MSComm1.RThreshold(), int16_t(1));
    }

    // Each row has one bad text and one good one, so the message can come only from the bad one.
    void whatANewUserTypes_data() {
        QTest::addColumn<QString>("baund");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        const QString b = QStringLiteral("1200");
        const QString p = QStringLiteral("2");
        QTest::newRow("port: spaces") << b << QStringLiteral("   ") << kMismatch;
        QTest::newRow("port: COM2") << b << QStringLiteral("COM2") << kMismatch;
        QTest::newRow("port: -1") << b << QStringLiteral("-1") << kInvalid;
        // The 16-bit limits decide the message: -32768 still converts and is refused as an invalid
        // port, while 32768 is one too many and overflows.
        QTest::newRow("port: -32768") << b << QStringLiteral("-32768") << kInvalid;
        QTest::newRow("port: 32768") << b << QStringLiteral("32768") << kOverflow;
        QTest::newRow("port: 65536") << b << QStringLiteral("65536") << kOverflow;
        QTest::newRow("port: 20 digits") << b << QString(20, QLatin1Char('9')) << kOverflow;
        QTest::newRow("port: full-width 2") << b << QStringLiteral("２") << kMismatch;
        QTest::newRow("port: 12ab") << b << QStringLiteral("12ab") << kMismatch;
        QTest::newRow("port: 2,3") << b << QStringLiteral("2,3") << kMismatch;
        // Length alone does not choose the message: 10000 digits overflow, 10000 letters are a
        // type mismatch.
        QTest::newRow("port: 10000 chars") << b << QString(10000, QLatin1Char('2')) << kOverflow;
        QTest::newRow("port: 10000 letters") << b << QString(10000, QLatin1Char('x')) << kMismatch;
        QTest::newRow("baud: empty") << QString() << p << refused(QString());
        QTest::newRow("baud: spaces") << QStringLiteral("  ") << p << refused(QStringLiteral("  "));
        QTest::newRow("baud: letters")
            << QStringLiteral("fast") << p << refused(QStringLiteral("fast"));
        QTest::newRow("baud: -1200")
            << QStringLiteral("-1200") << p << refused(QStringLiteral("-1200"));
        QTest::newRow("baud: 0") << QStringLiteral("0") << p << refused(QStringLiteral("0"));
        QTest::newRow("baud: 12 00")
            << QStringLiteral("12 00") << p << refused(QStringLiteral("12 00"));
        QTest::newRow("baud: full-width")
            << QStringLiteral("１２００") << p << refused(QStringLiteral("１２００"));
        QTest::newRow("baud: huge")
            << QStringLiteral("99999999999") << p << refused(QStringLiteral("99999999999"));
        // A long baud text is quoted shortened, as its first 24 characters and an ellipsis.
        QTest::newRow("baud: 10000 chars")
            << QString(10000, QLatin1Char('9')) << p << refused(QString(24, u'9') + u'…');
        // Text that already looks like a full settings string is refused as a baud, not passed
        // through.
        QTest::newRow("baud: 1200n,8,1")
            << QStringLiteral("1200n,8,1") << p << refused(QStringLiteral("1200n,8,1"));
    }
    void whatANewUserTypes() {
        QFETCH(QString, baund);
        QFETCH(QString, port);
        QFETCH(QString, message);
        Pty pty;
        QVERIFY(pty.isValid());
        startWithPty(pty);
        demo &d = demo::instance();
        // Buttons enabled by an earlier good opening, as a user would have them.
        MessageBoxes boxes;
        // Without this opening the buttons would already be disabled, and the check after the
        // refusal would pass even if the call left them alone.
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        d.MSComm1.setPortOpen(false);
        // Drops the success message, so the list compared below holds only the refusal.
        boxes.clear();

        QVERIFY(!d.opencomport(baund, port));
        QCOMPARE(boxes.texts(), QStringList{message});
        QVERIFY(allPortButtons(false));
        QVERIFY(!d.MSComm1.PortOpen());
        QVERIFY(d.isVisible());
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a source file, not in
// a header.
QTEST_MAIN(TestOpenComPort)
#include "tst_opencomport.moc"
