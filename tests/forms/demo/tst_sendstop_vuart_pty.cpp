#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"
#include "support/virtualuart.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

constexpr int kPayload = 100'000;

QString filler(int count) {
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + i % 43);
    return text;
}

} // namespace

// A long send stopped part way, against a far end that takes the bytes off the line at the pace
// of 1200 baud (a virtual UART on a real pseudo-terminal, with modem lines).
class SendStopVuart : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;

    demo &main() { return demo::instance(); }

private slots:
    void init() {
        resetTool();
        m_previous = QDir::currentPath();
        m_dir = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(m_dir->path());
    }
    void cleanup() {
        resetTool();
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
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        PortRegistry::instance().map(2, uart.devicePath());
        MessageBoxes boxes;
        demo &d = main();
        d.Show();
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        boxes.clear();
        // The opening's message box has closed; the main window is the active one again.
        d.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        QVERIFY(uart.dtr());

        // With no send running, Esc is the send area's key as before: nothing stops, nothing
        // is said.
        d.Text2.setText(filler(kPayload));
        QTest::keyClick(d.Text2.widget(), Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(boxes.shown().isEmpty());
        QCOMPARE(d.Text2.textLength(), kPayload);

        QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
        QVERIFY(uart.waitTaken(30, 5000));
        QVERIFY(d.status.sending());
        QVERIFY(!uart.dtr()); // the payload is still going out
        QTRY_VERIFY(d.status.text().contains(QStringLiteral("发送 0% · 剩余 ")));
        QCOMPARE(d.Status1.text(), d.status.text());
        // Sent counts what has gone to the device, not what waits for it.
        QVERIFY(d.status.facts().sent < quint64(kPayload) / 10);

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
        QVERIFY(dropped > kPayload / 2);
        QVERIFY(!d.status.sending());

        // What the far end takes in all is what the tool says went out, in order, all with DTR
        // low (and at most the one byte that was on its way out of the line at the moment of the
        // drop, as a UART's shift register holds it); then, as at the end of a send, DTR is
        // raised.
        QTRY_VERIFY(uart.dtr());
        QTest::qWait(100);
        const qint64 far = uart.bytesTaken();
        QVERIFY2(far == sent || far == sent + 1,
                 qPrintable(QStringLiteral("%1 taken, %2 said").arg(far).arg(sent)));
        QCOMPARE(uart.taken(), filler(static_cast<int>(far)).toLatin1());
        QCOMPARE(uart.takenWithDtr(true), QByteArray());
        QTRY_VERIFY(!d.status.text().contains(QStringLiteral("剩余")));
        QCOMPARE(d.status.facts().sent, quint64(sent));

        // The port goes on as before: the next send goes out whole.
        d.Text2.setText(QStringLiteral("AB"));
        QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
        QVERIFY(uart.waitTaken(far + 2, 5000));
        QCOMPARE(uart.taken().right(2), QByteArray("AB"));
        QCOMPARE(boxes.shown().size(), 1);
    }
};

QTEST_MAIN(SendStopVuart)
#include "tst_sendstop_vuart_pty.moc"
