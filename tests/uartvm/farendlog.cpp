/*
 * Reads the far end's log as a growing list of events and asks it for bytes by appending lines to
 * a second file. Every query first takes in what the log has gained since the last read, so a mark
 * is simply an index into a list that only grows, and stays usable. The waits repeat such a query
 * while the event loop runs, and the DTR summary is computed from the events a query returned.
 */
#include "uartvm/farendlog.h"

#include <QFile>
#include <QtTest>

FarEndLog::FarEndLog(const QString &port)
    : m_path(qEnvironmentVariable("UART_VM_FAREND") + QLatin1Char('/') + port +
             QStringLiteral(".log")),
      m_requests(qEnvironmentVariable("UART_VM_FAREND") + QLatin1Char('/') + port +
                 QStringLiteral(".in")) {}

void FarEndLog::update() {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_read))
        return;
    const QByteArray text = file.readAll();
    // With no newline yet, lastIndexOf gives -1 and end is 0: nothing is consumed, and the
    // unfinished line is read again at the next call.
    const qsizetype end = text.lastIndexOf('\n') + 1; // whole lines only
    m_read += end;
    for (const QByteArray &line : text.left(end).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The empty piece that split leaves after the final newline is dropped here too.
        if (fields.size() != 3)
            continue;
        // Bytes are logged in hex and line states in decimal: "rx 41" becomes 65, "dtr 1" becomes
        // 1.
        const bool hex = fields[1] == "rx" || fields[1] == "tx";
        m_events.append(
            {fields[0].toLongLong(), fields[1], fields[2].toInt(nullptr, hex ? 16 : 10)});
    }
}

qsizetype FarEndLog::mark() {
    update();
    return m_events.size();
}

QList<FarEndEvent> FarEndLog::since(qsizetype mark) {
    update();
    return m_events.mid(mark);
}

QByteArray FarEndLog::receivedSince(qsizetype mark) {
    QByteArray bytes;
    for (const FarEndEvent &e : since(mark))
        if (e.kind == "rx")
            bytes += char(e.value);
    return bytes;
}

QByteArray FarEndLog::sentSince(qsizetype mark) {
    QByteArray bytes;
    for (const FarEndEvent &e : since(mark))
        if (e.kind == "tx")
            bytes += char(e.value);
    return bytes;
}

bool FarEndLog::waitSent(qsizetype mark, qsizetype count, int timeoutMs) {
    return QTest::qWaitFor([&] { return sentSince(mark).size() >= count; }, timeoutMs);
}

bool FarEndLog::waitReceived(qsizetype mark, qsizetype count, int timeoutMs) {
    return QTest::qWaitFor([&] { return receivedSince(mark).size() >= count; }, timeoutMs);
}

// An event already logged since the mark satisfies this at once, so the mark must be taken before
// the action that causes it.
bool FarEndLog::waitFor(qsizetype mark, const QByteArray &kind, int value, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            const QList<FarEndEvent> events = since(mark);
            return std::any_of(events.begin(), events.end(), [&](const FarEndEvent &e) {
                return e.kind == kind && e.value == value;
            });
        },
        timeoutMs);
}

void FarEndLog::send(const QByteArray &bytes) {
    sendDroppingDsrAfter(bytes, 0);
}

void FarEndLog::sendDroppingDsrAfter(const QByteArray &bytes, qsizetype dsrBytes) {
    QFile file(m_requests);
    // The closing newline makes the request complete for its reader: "xy" with dsrBytes 1 is
    // written as "send 7879 1".
    if (file.open(QIODevice::Append))
        file.write("send " + bytes.toHex() + ' ' + QByteArray::number(dsrBytes) + '\n');
}

DtrAroundPayload DtrAroundPayload::of(const QList<FarEndEvent> &events, qsizetype payloadSize) {
    DtrAroundPayload d;
    // DTR is taken to be up at the mark, so bytes logged before any change count as arriving with
    // DTR raised.
    bool dtr = true;
    for (const FarEndEvent &e : events) {
        if (e.kind == "dtr") {
            dtr = e.value != 0;
            if (!dtr && d.fellUs < 0)
                d.fellUs = e.atUs;
            // The first rise after the payload's last byte or, if it rose before, that rise.
            if (dtr && d.fellUs >= 0 && d.roseUs < 0)
                d.roseUs = e.atUs;
        } else if (e.kind == "rx") {
            // The size is tested before this byte is appended: with payloadSize 2 the third byte
            // finds 2 there and leaves the payload's times alone.
            if (d.bytes.size() < payloadSize) {
                if (d.firstByteUs < 0)
                    d.firstByteUs = e.atUs;
                d.lastByteUs = e.atUs;
            }
            if (dtr && d.bytes.size() < payloadSize)
                ++d.payloadWithDtr;
            d.bytes += char(e.value);
            if (dtr)
                d.withDtr += char(e.value);
        }
    }
    return d;
}

QString DtrAroundPayload::describe() const {
    const auto ms = [&](int64_t at) {
        return at < 0 || lastByteUs < 0 ? QStringLiteral("never")
                                        : QString::number((at - lastByteUs) / 1000.0, 'f', 1);
    };
    return QStringLiteral("%1 bytes; relative to the last byte's arrival (ms): DTR fell %2, first "
                          "byte %3, DTR rose %4")
        .arg(bytes.size())
        .arg(ms(fellUs), ms(firstByteUs), ms(roseUs));
}

QByteArray payload(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char('A' + i % 26);
    return bytes;
}

void verifyDtrAround(const DtrAroundPayload &d, const QByteArray &sent) {
    // Bytes after the payload are ignored, but a short payload fails. A failed check returns from
    // this function only, not from the calling test.
    QCOMPARE(d.bytes.left(sent.size()).toHex(), sent.toHex());
    QVERIFY2(d.fellUs >= 0 && d.fellUs < d.firstByteUs, qPrintable(d.describe()));
    // A rise that never came is -1 and fails here as well.
    QVERIFY2(d.roseUs > d.lastByteUs, qPrintable(d.describe()));
    QVERIFY2(d.payloadWithDtr == 0, qPrintable(d.describe()));
}
