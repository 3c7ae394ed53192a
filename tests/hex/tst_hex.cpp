/*
 * Checks the conversions between bytes and hex text in both directions, and the key filter that
 * keeps a hex box in groups such as "D7:EF:". Most tests are tables: a _data slot supplies rows
 * and the slot of the same name checks one row per run. parsehex() leaves its result in the global
 * hexbuf, so the tests read it right after the call. The filter works on a TextBuffer, with
 * typeKey() playing the part of the box around it, so no window is needed.
 */
#include "hex/hexgroups.h"
#include "hex/hexkeyfilter.h"
#include "hex/hextext.h"
#include "hex/hexvalue.h"
#include "hex/parsehex.h"
#include "text/textcontrol.h"

#include <QtTest>

namespace {

// A key typed into a hex box: the filter first, then the box does with what is left what a
// text box does (Backspace deletes before the caret or the selection, a character replaces the
// selection).
int16_t typeKey(TextBuffer &box, int16_t key) {
    // The filter takes the key by reference and may edit the box itself; a key it has dealt with
    // comes back as 0 and nothing more is done.
    hexkeyfilter(key, box);
    if (key == 8) {
        // With no selection, Backspace first selects the character before the caret. At position 0
        // nothing gets selected, so the replacement below deletes nothing.
        if (box.SelLength() == 0 && box.SelStart() > 0)
            box.select(box.SelStart() - 1, 1);
        box.setSelText(QString());
    } else if (key != 0) {
        box.setSelText(QString(QChar(static_cast<char16_t>(key))));
    }
    // Returns what the filter left of the key, so callers can tell a key passed on (8) from one
    // consumed (0).
    return key;
}

} // namespace

// Column names and types in a _data slot must match the QFETCH lines of its partner; a mismatch
// shows up only when the test runs.
class HexText : public QObject {
    Q_OBJECT

private slots:
    // The rows take both ends of 0-9 and A-F and the codes just outside them. Whatever is not a
    // digit or an uppercase letter up to F counts as 0, lowercase included, so 0 does not tell a
    // valid "0" from a bad character.
    void hexvalueOfCode_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::newRow("0") << 48 << 0;
        QTest::newRow("9") << 57 << 9;
        QTest::newRow("A") << 65 << 10;
        QTest::newRow("F") << 70 << 15;
        QTest::newRow("/ below 0") << 47 << 0;
        QTest::newRow(": above 9") << 58 << 0;
        QTest::newRow("@ below A") << 64 << 0;
        QTest::newRow("G above F") << 71 << 0;
        QTest::newRow("a lowercase") << 97 << 0;
        QTest::newRow("f lowercase") << 102 << 0;
        QTest::newRow("NUL") << 0 << 0;
        QTest::newRow("0xFF") << 255 << 0;
    }
    void hexvalueOfCode() {
        QFETCH(int, code);
        QFETCH(int, value);
        QCOMPARE(int(hexvalue(static_cast<uint8_t>(code))), value);
    }

    // Values below 16 keep their leading zero: two characters for each byte is what makes the
    // groups equally long.
    void hextextOfByte_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("00") << 0 << "00";
        QTest::newRow("09") << 9 << "09";
        QTest::newRow("0A") << 10 << "0A";
        QTest::newRow("0F") << 15 << "0F";
        QTest::newRow("10") << 16 << "10";
        QTest::newRow("D7") << 215 << "D7";
        QTest::newRow("FF") << 255 << "FF";
    }
    void hextextOfByte() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(hextext(static_cast<uint8_t>(value)), text);
    }

    // Every group ends in a separator, the last one too, so n bytes give 3n characters and no
    // bytes give an empty text.
    void hexgroupsOfBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("groups");
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("00") << QByteArray::fromHex("00") << "00:";
        QTest::newRow("d7ef") << QByteArray::fromHex("d7ef") << "D7:EF:";
        QTest::newRow("31320d") << QByteArray::fromHex("31320d") << "31:32:0D:";
        QTest::newRow("ff0a10f0") << QByteArray::fromHex("ff0a10f0") << "FF:0A:10:F0:";
    }
    void hexgroupsOfBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, groups);
        QCOMPARE(hexgroups(bytes), groups);
    }

    // Every byte's group is its hextext and ":", in the bytes' order, also for a view into the
    // middle of an array.
    void hexgroupsAgreeWithHextext() {
        QByteArray all;
        QString expected;
        for (int value = 0; value < 256; ++value) {
            all += static_cast<char>(value);
            expected += hextext(static_cast<uint8_t>(value)) + u':';
        }
        QCOMPARE(hexgroups(all), expected);
        // In `all` each byte equals its index, so two bytes from 0xD7 on must read D7 and D8.
        QCOMPARE(hexgroups(QByteArrayView(all).sliced(0xD7, 2)), QStringLiteral("D7:D8:"));
        // One element longer than a group and filled with dashes: the dash left in fourth place
        // shows that writehexgroup() writes three characters and adds no terminator.
        char16_t group[kHexGroupLength + 1] = {u'-', u'-', u'-', u'-'};
        writehexgroup(0xA5, group);
        QCOMPARE(QString::fromUtf16(group, 4), QStringLiteral("A5:-"));
    }

    // One byte comes from each full group of three characters, whatever the third one is. Spaces
    // around the text add no bytes, yet the single space ending "D7 EF " does complete its group.
    void parsehexText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("D7:EF:") << "D7:EF:" << QByteArray::fromHex("d7ef");
        // The last two digits are dropped, because without a third character the group is
        // incomplete.
        QTest::newRow("D7:EF no final separator") << "D7:EF" << QByteArray::fromHex("d7");
        QTest::newRow("D7:E trailing digit") << "D7:E" << QByteArray::fromHex("d7");
        QTest::newRow("D7 EF spaces") << "D7 EF " << QByteArray::fromHex("d7ef");
        QTest::newRow("D7-EF-") << "D7-EF-" << QByteArray::fromHex("d7ef");
        // Lowercase letters have the value 0 here: "d7:" gives 0 and 7, thus 07, and "ef:" gives
        // 00. The key filter turns typed letters into uppercase, so typed text does not run into
        // this.
        QTest::newRow("d7:ef: lowercase") << "d7:ef:" << QByteArray::fromHex("0700");
        QTest::newRow("G1:") << "G1:" << QByteArray::fromHex("01");
        QTest::newRow("00:FF:A5:5A:") << "00:FF:A5:5A:" << QByteArray::fromHex("00ffa55a");
        QTest::newRow("one leading space") << " D7:EF:" << QByteArray::fromHex("d7ef");
        QTest::newRow("three trailing spaces") << "D7:EF:   " << QByteArray::fromHex("d7ef");
        QTest::newRow("three leading spaces") << "   D7:" << QByteArray::fromHex("d7");
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("D7 two chars") << "D7" << QByteArray();
        QTest::newRow("three spaces") << "   " << QByteArray();
        QTest::newRow("Chinese high digit")
            << QString::fromUtf8("中7:") << QByteArray::fromHex("07");
        QTest::newRow("Chinese low digit")
            << QString::fromUtf8("D中:") << QByteArray::fromHex("d0");
        // U+4E39 and U+4E41 end in the codes of "9" and "A": only a wide character's lack of a
        // single-byte code makes it 0.
        QTest::newRow("丹乁:") << QString::fromUtf8("丹乁:") << QByteArray::fromHex("00");
        // Three wide characters make up one group, with two digits of value 0 and a third as
        // separator, hence a single 00.
        QTest::newRow("Chinese text") << QString::fromUtf8("中文字") << QByteArray::fromHex("00");
    }
    void parsehexText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Old content has to vanish even for texts that yield no bytes; without it, the empty rows
        // would pass if parsehex() did nothing.
        hexbuf = QByteArray("stale");
        parsehex(text);
        QCOMPARE(hexbuf.toHex(), bytes.toHex());
    }

    void parsehexSecondCallReplaces() {
        parsehex(QStringLiteral("D7:EF:"));
        QCOMPARE(hexbuf.toHex(), QByteArray("d7ef"));
        parsehex(QStringLiteral("01:"));
        QCOMPARE(hexbuf.toHex(), QByteArray("01"));
        // An empty text clears the buffer instead of keeping the bytes of the call before.
        parsehex(QString());
        QVERIFY(hexbuf.isEmpty());
    }

    // Each row types keys one after the other; `after` is the text after each key.
    void filterTyping_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("after");
        // The rows fit a rule on the text's length modulo 3. At 0 the digit is appended, at 1 the
        // digit and a separator, at 2 a separator and then the digit.
        QTest::newRow("d 7 e f") << "" << 0 << 0 << QList<int>{'d', '7', 'e', 'f'}
                                 << QStringList{"D", "D7:", "D7:E", "D7:EF:"};
        QTest::newRow("0 9 A F") << "" << 0 << 0 << QList<int>{'0', '9', 'A', 'F'}
                                 << QStringList{"0", "09:", "09:A", "09:AF:"};
        QTest::newRow("D7 without separator, E")
            << "D7" << 2 << 0 << QList<int>{'E'} << QStringList{"D7:E"};
        // Backspace takes away only the separator, leaving length 2, so the next digit puts it
        // back first.
        QTest::newRow("D7: backspace, 8")
            << "D7:" << 3 << 0 << QList<int>{8, '8'} << QStringList{"D7", "D7:8"};
        QTest::newRow("D7:E backspace twice, c")
            << "D7:E" << 4 << 0 << QList<int>{8, 8, 'c'} << QStringList{"D7:", "D7", "D7:C"};
        // Caret and selection do not matter for a digit: it goes to the end of the text, and in
        // the row after this one the selected text stays.
        QTest::newRow("caret between D and 7, 1")
            << "D7:EF:" << 1 << 0 << QList<int>{'1'} << QStringList{"D7:EF:1"};
        QTest::newRow("all selected, A")
            << "D7:EF:" << 0 << 6 << QList<int>{'A'} << QStringList{"D7:EF:A"};
        // The length alone decides, not the content: 5 characters leave 2 modulo 3, so a second
        // separator is written before the 1.
        QTest::newRow("D7EF: after deleting a separator, 1")
            << "D7EF:" << 2 << 0 << QList<int>{'1'} << QStringList{"D7EF::1"};
    }
    void filterTyping() {
        QFETCH(QString, initial);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, after);
        TextBuffer box;
        box.setText(initial);
        box.select(selStart, selLength);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const int16_t left = typeKey(box, static_cast<int16_t>(keys[i]));
            QCOMPARE(box.Text(), after[i]);
            if (keys[i] == 8) {
                // Backspace passes through unchanged, and the deletion is left to the box.
                QCOMPARE(left, int16_t(8));
            } else {
                // The filter wrote the digit itself; the box must not insert it again.
                QCOMPARE(left, int16_t(0));
                QCOMPARE(box.SelStart(), box.textLength());
                QCOMPARE(box.SelLength(), 0);
            }
        }
    }

    void filterSwallows_data() {
        QTest::addColumn<int>("key");
        // Includes the neighbours of the accepted ranges: "/" and ":" around the digits, "@" and
        // "G" around the uppercase letters, "`" and "g" around the lowercase ones.
        const QList<int> keys{1,   7,   9,   13,  27,  32,  '/',    ':', '@',   'G',
                              '`', 'g', '~', 127, 128, 255, 0x4E2D, -1,  -32768};
        for (int key : keys)
            QTest::newRow(QByteArray::number(key).constData()) << key;
        // A Chinese character as the box hands it over: its code page value, negative as 16 bits.
        QTest::newRow("GBK D6D0") << int(int16_t(0xD6D0));
    }
    void filterSwallows() {
        QFETCH(int, key);
        TextBuffer box;
        box.setText(QStringLiteral("D7:E"));
        // A selection in the middle of the text would reveal a stray insertion as well as a moved
        // caret.
        box.select(1, 2);
        // The filter needs a 16-bit variable it can write to. 0xD6D0 is 54992 unsigned and arrives
        // as -10544.
        auto code = static_cast<int16_t>(key);
        hexkeyfilter(code, box);
        QCOMPARE(code, int16_t(0));
        QCOMPARE(box.Text(), QStringLiteral("D7:E"));
        QCOMPARE(box.SelStart(), 1);
        QCOMPARE(box.SelLength(), 2);
    }
};

// Runs with a QCoreApplication only; nothing here may create a widget.
QTEST_GUILESS_MAIN(HexText)
#include "tst_hex.moc"
