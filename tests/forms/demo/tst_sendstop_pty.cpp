#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kPayload = 200'000;

QString filler(int count) {
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + i % 43);
    return text;
}

} // namespace

// A long send stopped part way, against a paced far end on a real pseudo-terminal: the test
// reads the line slowly, as a 1200 baud line would take it. The modem-line shim that the test
// runs with gives the pseudo-terminal a DTR to watch.
class SendStopPty : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Pty> m_pty;
    int m_lines = -1;
    QString m_previous;

    demo &main() { return demo::instance(); }

    std::optional<bool> dtr() const {
        int bits = 0;
        if (::ioctl(m_lines, TIOCMGET, &bits) != 0)
            return std::nullopt;
        return (bits & TIOCM_DTR) != 0;
    }

    // What the far end takes in `ms`, 64 bytes every 10 ms, as a slow line would.
    QByteArray readPaced(int ms) {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        char buffer[64];
        while (clock.elapsed() < ms) {
            const ssize_t n = ::read(m_pty->masterFd(), buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            QTest::qWait(10);
        }
        return got;
    }

private slots:
    void init() {
        resetTool();
        m_previous = QDir::currentPath();
        m_dir = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(m_dir->path());
        m_pty = std::make_unique<Pty>();
        QVERIFY(m_pty->isValid());
        m_lines = ::open(m_pty->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(m_lines >= 0);
        QVERIFY2(dtr().has_value(), "the modem-line shim is not preloaded");
        PortRegistry::instance().map(2, m_pty->slavePath());
    }
    void cleanup() {
        resetTool();
        if (m_lines >= 0)
            ::close(m_lines);
        m_lines = -1;
        m_pty.reset();
        QDir::setCurrent(m_previous);
        m_dir.reset();
    }

    void stopDropsTheRestAndRaisesDtr_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("Esc") << false;
        QTest::newRow("停止发送 in the send area's menu") << true;
    }
    void stopDropsTheRestAndRaisesDtr() {
        QFETCH(bool, byMenu);
        MessageBoxes boxes;
        demo &d = main();
        d.Show();
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        boxes.clear();
        // The opening's message box has closed; the main window is the active one again.
        d.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        QCOMPARE(dtr(), std::optional<bool>(true));

        // With no send running, Esc is the send area's key as before: nothing stops, nothing
        // is said.
        d.Text2.setText(filler(kPayload));
        QTest::keyClick(d.Text2.widget(), Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(boxes.shown().isEmpty());
        QCOMPARE(d.Text2.textLength(), kPayload);

        QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
        QByteArray far = readPaced(300);
        QVERIFY(far.size() > 0);
        QVERIFY2(far.size() < kPayload / 2, "the far end took the send too fast to stop it");
        QVERIFY(d.status.sending());
        QCOMPARE(dtr(), std::optional<bool>(false)); // the payload is still going out
        QTRY_VERIFY(d.status.text().contains(QStringLiteral("发送 ")));
        QVERIFY(d.status.text().contains(QStringLiteral(" · 剩余 ")));
        QCOMPARE(d.Status1.text(), d.status.text());
        // Sent counts what has gone to the device, not what waits for it.
        QVERIFY(d.status.facts().sent < quint64(kPayload));

        if (byMenu) {
            QWidget *area = qobject_cast<QAbstractScrollArea *>(d.Text2.widget())->viewport();
            QStringList entries;
            QTimer::singleShot(50, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(menu);
                for (QAction *action : menu->actions()) {
                    entries << action->text();
                    if (action->text() == QStringLiteral("停止发送"))
                        menu->setActiveAction(action);
                }
                QTest::keyClick(menu, Qt::Key_Return);
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                    area->mapToGlobal(QPoint(20, 20)));
            QApplication::sendEvent(area, &event);
            QVERIFY(entries.contains(QStringLiteral("停止发送")));
        } else {
            QTest::keyClick(d.Text2.widget(), Qt::Key_Escape);
        }
        QVERIFY(boxes.waitFor(1));
        static const QRegularExpression said(
            QStringLiteral("^已停止发送：已发出 (\\d+) 字节，未发出的 (\\d+) 字节已丢弃。$"));
        const QRegularExpressionMatch match = said.match(boxes.shown().first().text);
        QVERIFY2(match.hasMatch(), qPrintable(boxes.shown().first().text));
        const qint64 sent = match.captured(1).toLongLong();
        const qint64 dropped = match.captured(2).toLongLong();
        QCOMPARE(sent + dropped, qint64(kPayload));
        QVERIFY(dropped > 0);
        QVERIFY(!d.status.sending());

        // What the far end gets in all is exactly what the tool says went out, in order; then,
        // as at the end of a send, DTR is raised.
        for (QByteArray more = m_pty->readAll(200); !more.isEmpty(); more = m_pty->readAll(200))
            far += more;
        QCOMPARE(far.size(), sent);
        QCOMPARE(dtr(), std::optional<bool>(true));
        QCOMPARE(far, filler(static_cast<int>(sent)).toLatin1());
        QTRY_VERIFY(!d.status.text().contains(QStringLiteral("剩余")));
        QVERIFY(d.status.text().contains(QStringLiteral("发 ")));
        QCOMPARE(d.status.facts().sent, quint64(sent));

        // The port goes on as before: the next send goes out whole.
        d.Text2.setText(QStringLiteral("AB"));
        QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
        QCOMPARE(m_pty->read(2), QByteArray("AB"));
        QCOMPARE(boxes.shown().size(), 1);
    }
};

QTEST_MAIN(SendStopPty)
#include "tst_sendstop_pty.moc"
