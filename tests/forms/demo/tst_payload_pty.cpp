/*
 * Checks the main window's two payload paths byte for byte over a pseudo-terminal. For receiving,
 * the test writes to the far end and polls the receive area, because the bytes arrive through the
 * event loop. For sending, it triggers the send button's handler and reads the far end, then reads
 * once more to show that nothing follows. Both paths run in character form and in hex form, on a
 * rig that is built and opened anew for each data row.
 */
#include "forms/demo/demo.h"
#include "forms/portnotopen.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"
#include "support/testtools.h"
#include "support/toolonpty.h"

#include <QtTest>
#include <memory>

namespace {

// The marker keeps a missing file distinct from an empty one, so a comparison with expected bytes
// fails in both cases but tells them apart.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {"<no file>"};
    return file.readAll();
}

// Bytes that show the same in both forms' arithmetic: printable, never alike next to each other.
QByteArray filler(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char('0' + i % 43);
    return bytes;
}

// Each byte becomes exactly three characters, 0x0D giving "0D:"; the length arithmetic in
// receive() relies on that.
QString groups(const QByteArray &bytes) {
    QString text;
    for (char byte : bytes)
        text += QString::fromLatin1(QByteArray(1, byte).toHex().toUpper()) + u':';
    return text;
}

} // namespace

// The main window on a real pseudo-terminal: the test is the module's end of the line.
class PayloadPty : public QObject {
    Q_OBJECT

    std::unique_ptr<ToolOnPty> m_rig;

    demo &main() { return demo::instance(); }

    // Waits until the tool has taken `count` more bytes off the line.
    bool waitTaken(quint64 before, quint64 count) {
        // The total only means something if `before` was taken ahead of the write. The wait runs
        // the event loop, and false means it timed out.
        return QTest::qWaitFor([&] { return main().MSComm1.bytesTaken() >= before + count; });
    }

private slots:
    void init() {
        m_rig = std::make_unique<ToolOnPty>();
        m_rig->open(QStringLiteral("1200"));
    }
    // Runs after a failed test too. Without it the assignment in init() would construct the new
    // rig while the old one still existed.
    void cleanup() { m_rig.reset(); }

    void receive_data() {
        QTest::addColumn<bool>("hexForm");
        QTest::newRow("characters") << false;
        QTest::newRow("hex groups") << true;
    }
    void receive() {
        QFETCH(bool, hexForm);
        demo &w = main();
        if (hexForm)
            w.Check2.setValue(1);
        QCOMPARE(w.vars.recvmode, !hexForm);
        const auto shown = [&](const QByteArray &bytes, const QString &characters) {
            return hexForm ? groups(bytes) : characters;
        };

        m_rig->pty.write("AB");
        QString expected = shown("AB", "AB");
        QTRY_COMPARE(w.Text1.Text(), expected);

        // A Chinese character whose two bytes the tool reads apart.
        const quint64 before = w.MSComm1.bytesTaken();
        m_rig->pty.write(hex("d6"));
        // Without this wait both bytes could be taken in one read, and the split character would
        // go untested.
        QVERIFY(waitTaken(before, 1));
        m_rig->pty.write(hex("d0"));
        expected += shown(hex("d6d0"), QString::fromUtf8("中"));
        QTRY_COMPARE(w.Text1.Text(), expected);

        m_rig->pty.write("\r\nC");
        expected += shown("\r\nC", QStringLiteral("\r\nC"));
        QTRY_COMPARE(w.Text1.Text(), expected);
        QCOMPARE(w.Text1.textLength(), int(expected.size()));

        // Up to just below the cut, then over it: in hex form 2397 + one group, in characters
        // 2398 + CR LF, which counts two.
        const int below = hexForm ? 2397 : 2398;
        // Characters: "AB", one Chinese character, CR LF and "C" make 6, so 2392 bytes fill up to
        // 2398. Hex: 7 bytes so far make 21, so 792 groups of three fill up to 2397.
        const QByteArray fill = filler((below - int(expected.size())) / (hexForm ? 3 : 1));
        m_rig->pty.write(fill);
        expected += shown(fill, QString::fromLatin1(fill));
        QCOMPARE(expected.size(), below);
        QTRY_COMPARE(w.Text1.textLength(), below);
        QCOMPARE(w.Text1.Text(), expected);

        const QByteArray over = hexForm ? hex("0d") : hex("0d0a");
        m_rig->pty.write(over);
        expected += shown(over, QStringLiteral("\r\n"));
        // Either form reaches 2400 here, which cuts the text to its last 2100 characters and
        // leaves the caret at the end.
        QTRY_COMPARE(w.Text1.textLength(), 2100);
        QCOMPARE(w.Text1.Text(), expected.right(2100));
        QCOMPARE(w.Text1.SelStart(), 2100);
    }

    void send_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("中文") << QString::fromUtf8("中文") << hex("d6d0cec4");
        QTest::newRow("AB") << "AB" << hex("4142");
        QTest::newRow("two lines") << "A\r\nB" << hex("410d0a42");
        QTest::newRow("€") << QString::fromUtf8("€") << hex("80");
        // The emoji is two UTF-16 units but goes out as a single question mark, not two.
        QTest::newRow("U+1F600") << QString::fromUtf8("😀") << hex("3f");
    }
    void send() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        demo &w = main();
        w.Text2.setText(text);
        QCOMPARE(w.Text2.Text(), text);
        w.Command3_Click();
        QCOMPARE(m_rig->pty.read(bytes.size()).toHex(), bytes.toHex());
        QCOMPARE(m_rig->pty.readAll(50), QByteArray());
        // A send in character form also leaves its bytes in this file, in the working directory.
        QCOMPARE(fileBytes(QStringLiteral("fil_tx.txt")).toHex(), bytes.toHex());
        QCOMPARE(w.Text2.Text(), text);
        QVERIFY(w.MSComm1.DTREnable());
        QVERIFY(m_rig->boxes.shown().isEmpty());
        QCOMPARE(w.Text1.Text(), QString());
    }

    void sendHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("D7:EF:") << "D7:EF:" << hex("d7ef");
        // A group counts only once its colon closes it, so the trailing EF is not sent.
        QTest::newRow("D7:EF") << "D7:EF" << hex("d7");
        QTest::newRow("00:FF:41:") << "00:FF:41:" << hex("00ff41");
    }
    void sendHex() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        demo &w = main();
        w.Check1.setValue(1);
        QCOMPARE(w.vars.sendmode, int16_t(1));
        w.Text2.setText(text);
        w.Command3_Click();
        QCOMPARE(m_rig->pty.read(bytes.size()).toHex(), bytes.toHex());
        QCOMPARE(m_rig->pty.readAll(50), QByteArray());
        // Hex form writes no such file. The check needs a working directory without the one send()
        // leaves.
        QVERIFY(!QFile::exists(QStringLiteral("fil_tx.txt")));
    }

    // Keys typed into the send area in hex form pass the filter and go out as their bytes.
    void typedHexGoesOut() {
        demo &w = main();
        w.Check1.setValue(1);
        QWidget *box = w.Text2.widget();
        QVERIFY(box);
        box->activateWindow();
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("d7 eZf"));
        // The space and the Z are dropped, the digits are raised to upper case, and each pair gets
        // its colon, so both groups are closed and go out.
        QTRY_COMPARE(w.Text2.Text(), QStringLiteral("D7:EF:"));
        w.Command3_Click();
        QCOMPARE(m_rig->pty.read(2).toHex(), QByteArray("d7ef"));
    }

    void closedPortTellsAndWritesNothing() {
        demo &w = main();
        // Only the tool's side closes; the far end stays readable, so the last check can show that
        // nothing was written.
        w.MSComm1.setPortOpen(false);
        w.Text2.setText(QStringLiteral("AB"));
        w.Command3_Click();
        QCOMPARE(m_rig->boxes.texts(), QStringList{kPortNotOpen});
        QCOMPARE(m_rig->boxes.shown().first().title, QStringLiteral("提示"));
        QCOMPARE(m_rig->pty.readAll(100), QByteArray());
    }
};

QTEST_MAIN(PayloadPty)
#include "tst_payload_pty.moc"
