/*
 * Compares the tool's decoder with Qt's windows-936 converter over all byte pairs and random
 * streams, fed whole, split or byte by byte, and checks the encoder and key codes against fixed
 * examples.
 */
#include "text/codepage.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtTest>

namespace {

// The code page's own conversion, which the tool's decoder must match byte for byte.
QString reference(const QByteArray &bytes) {
    QStringDecoder decoder("windows-936");
    QString text = decoder.decode(bytes);
    // U+F8F5 is a private-use character; where the converter yields it, the tool's decoder is
    // expected to give the replacement character instead.
    text.replace(QChar(0xF8F5), QChar(QChar::ReplacementCharacter));
    return text;
}

QString byteByByte(const QByteArray &bytes) {
    codepage::Decoder decoder;
    QString text;
    for (char byte : bytes) {
        // A wrong count returns a marker text, so the caller's comparison fails for a bad return
        // value as well as for bad output.
        const qsizetype before = text.size();
        const int appended = decoder.feed(static_cast<uint8_t>(byte), text);
        if (appended != text.size() - before)
            return QStringLiteral("<feed miscounted>");
    }
    return text;
}

} // namespace

class CodePage : public QObject {
    Q_OBJECT

private slots:
    void everyLeadAndTrailMatchesTheCodePage() {
        for (int lead = 0; lead < 256; ++lead) {
            for (int trail = 0; trail < 256; ++trail) {
                QByteArray bytes;
                bytes += static_cast<char>(lead);
                bytes += static_cast<char>(trail);
                // Shows where decoding resumes after the pair: in 41 D6 the first byte stands
                // alone, and D6 then takes this 0x41 as its trail.
                bytes += 'A';
                const QString expected = reference(bytes);
                if (byteByByte(bytes) != expected || codepage::Decoder().decode(bytes) != expected)
                    QFAIL(qPrintable(QStringLiteral("%1 %2").arg(lead, 2, 16).arg(trail, 2, 16)));
            }
        }
    }

    void randomStreamsMatchInAnyCut() {
        // The fixed seed repeats the same streams on each run.
        QRandomGenerator random(936);
        for (int round = 0; round < 200; ++round) {
            QByteArray bytes(1 + random.bounded(400), '\0');
            for (char &byte : bytes)
                byte = static_cast<char>(random.bounded(256));
            const QString expected = reference(bytes);
            QCOMPARE(byteByByte(bytes), expected);
            codepage::Decoder decoder;
            // Ranges from 0 to size - 1, so the first part may be empty or end between a lead and
            // its trail, which the decoder must carry over.
            const qsizetype cut = random.bounded(bytes.size());
            QString split = decoder.decode(bytes.left(cut));
            split += decoder.decode(bytes.mid(cut));
            QCOMPARE(split, expected);
        }
    }

    void leadByteWaitsForItsTrail() {
        codepage::Decoder decoder;
        QCOMPARE(decoder.decode("\xd6"), QString());
        QVERIFY(decoder.pending());
        QCOMPARE(decoder.decode("\xd0"), QStringLiteral("中"));
        decoder.decode("\xd6");
        // Without the reset, the waiting 0xD6 would pair with the 0x41 of "A".
        decoder.reset();
        QCOMPARE(decoder.decode("A"), QStringLiteral("A"));
    }

    void encodes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("中文") << QStringLiteral("中文") << QByteArray("\xd6\xd0\xce\xc4");
        QTest::newRow("ascii") << QStringLiteral("AB\r\n") << QByteArray("AB\r\n");
        QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
        // Two UTF-16 units, yet one question mark: the surrogate pair counts as a single
        // character.
        QTest::newRow("emoji is ?") << QString::fromUtf8("😀") << QByteArray("?");
    }
    void encodes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(codepage::toAnsi(text), bytes);
    }

    void keyCodes() {
        QCOMPARE(codepage::keyCode(U'A'), int16_t(65));
        // The lead byte is the high one. 0xD6D0 is 54992, too large for int16_t, so the key code
        // is 54992 - 65536 = -10544.
        QCOMPARE(codepage::keyCode(U'中'), static_cast<int16_t>(0xD6D0));
        QCOMPARE(codepage::fromKeyCode(static_cast<int16_t>(0xD6D0)), QStringLiteral("中"));
        QCOMPARE(codepage::keyCode(U'😀'), int16_t('?'));
    }
};

QTEST_GUILESS_MAIN(CodePage)
#include "tst_codepage.moc"
