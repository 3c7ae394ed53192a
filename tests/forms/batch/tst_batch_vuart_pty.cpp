#include "forms/batch/batch.h"
#include "forms/demo/demo.h"
#include "forms/profile/profile.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "support/freshtool.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/scriptedhotplug.h"
#include "support/virtualuart.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {

QStringList csvLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The fields of a line after its time.
QString withoutTime(const QString &line) {
    return line.section(u',', 1);
}

} // namespace

// 批量设置 through the real window offscreen: on a list of ports in turn (simulated modules with
// given identities on one channel, one of them refusing the frequency, and a port where no
// module answers), and on one port as modules are plugged
// in on the virtual UART (the same module twice is asked about).
class BatchVuart : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    std::unique_ptr<MessageBoxes> m_boxes;
    ScriptedHotplug m_hotplug;

    demo &main() { return demo::instance(); }
    batch &window() { return batch::instance(); }
    QString csvPath() const { return m_tool->folder().filePath(QStringLiteral("批量.csv")); }

    void openBatch(const ModuleProfile &wanted, int mode, const QString &ports) {
        profile::instance().setcurrent(wanted);
        main().showbatch();
        QVERIFY(window().isVisible());
        window().Mode.setListIndex(mode);
        window().Ports.setText(ports);
        window().CsvPath.setText(csvPath());
        window().apply().setReplyMs(600);
        QTest::mouseClick(window().Start.widget(), Qt::LeftButton);
        QVERIFY(window().run().running());
    }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
        registerSimulatedPorts(PortRegistry::instance());
        m_boxes = std::make_unique<MessageBoxes>();
        window().setwatchfactory(m_hotplug.factory());
        main().Show();
    }
    void cleanup() {
        m_boxes.reset();
        m_tool.reset();
    }

    // Four modules and a port with none: each a line, the silent one and the one refusing the
    // frequency failing without stopping the batch, a module whose identity came before asked
    // about and skipped.
    void portsInTurn() {
        Pty silent;
        PortRegistry &registry = PortRegistry::instance();
        registry.map(2, QStringLiteral("sim:batchdesk?id=0A01"));
        registry.map(3, silent.slavePath());
        registry.map(4, QStringLiteral("sim:batchdesk?id=0A02"));
        // A module of a narrower band refuses the profile's frequency.
        registry.map(6, QStringLiteral("sim:batchdesk?id=0A03&band=400000-430000"));
        registry.map(5, QStringLiteral("sim:batchdesk?id=0A01"));
        m_boxes->setAnswer(QStringLiteral("取消")); // not the same module again
        openBatch({QStringLiteral("433025,433025"), QString(), QString(), QString()}, 0,
                  QStringLiteral("2,3,4,6,5"));
        QTRY_VERIFY_WITH_TIMEOUT(!window().run().running(), 60000);
        QCOMPARE(window().Counter.Caption(), QStringLiteral("完成 2 · 失败 2"));
        const QStringList lines = csvLines(csvPath());
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], BatchLine::header());
        QCOMPARE(withoutTime(lines[1]),
                 QStringLiteral("COM2,sim:batchdesk?id=0A01,0A01,SIM-1.00,"
                                "\"433000,433000\",\"433025,433025\",成功,"));
        QVERIFY2(withoutTime(lines[2]).startsWith(
                     QStringLiteral("COM3,%1,,,,,失败,模块没有应答").arg(silent.slavePath())),
                 qPrintable(lines[2]));
        QCOMPARE(withoutTime(lines[3]),
                 QStringLiteral("COM4,sim:batchdesk?id=0A02,0A02,SIM-1.00,"
                                "\"433000,433000\",\"433025,433025\",成功,"));
        QCOMPARE(
            withoutTime(lines[4]),
            QStringLiteral("COM6,sim:batchdesk?id=0A03&band=400000-430000,0A03,SIM-1.00,"
                           "\"433000,433000\",\"433000,433000\",失败,频率：设置频率超出范围！"));
        QCOMPARE(withoutTime(lines[5]),
                 QStringLiteral("COM5,sim:batchdesk?id=0A01,0A01,SIM-1.00,\"433000,433000\",,跳过,"
                                "身份地址 0A01 已在第 1 个设置过"));
        QVERIFY(m_boxes->texts().contains(
            QStringLiteral("身份地址为 0A01 的模块已经设置过（第 1 个）。再设置一次吗？")));
        QVERIFY(window().Lines->toPlainText().endsWith(
            QStringLiteral("批量设置结束：完成 2 · 失败 2")));
        QVERIFY(!main().MSComm1.PortOpen());
    }

    // One port, modules plugged in one after the other: each is set as it comes; the second
    // answers with the same identity and is set again when the user says so.
    void pluggedOneAfterAnother() {
        const QString link = m_tool->folder().filePath(QStringLiteral("usb-module-if00-port0"));
        PortRegistry::instance().map(6, link);
        m_boxes->setAnswer(QStringLiteral("确定"));
        openBatch({QStringLiteral("433000,433000"), QStringLiteral("1234"), QString(), QString()},
                  1, QStringLiteral("6"));
        QVERIFY(m_hotplug.made() > 0);
        for (int module = 1; module <= 2; ++module) {
            VirtualUart uart(1200);
            uart.answerAsModule(true);
            QFile::remove(link);
            QVERIFY(QFile::link(uart.devicePath(), link));
            m_hotplug.add(uart.devicePath());
            QTRY_COMPARE_WITH_TIMEOUT(csvLines(csvPath()).size(), module + 1, 20000);
            QVERIFY(!main().MSComm1.PortOpen());
        }
        QCOMPARE(window().Counter.Caption(), QStringLiteral("完成 2 · 失败 0"));
        const QStringList lines = csvLines(csvPath());
        QCOMPARE(withoutTime(lines[2]),
                 QStringLiteral("COM6,%1,1234,SIM-1.00,\"433000,433000\",\"433000,433000\",成功,")
                     .arg(link));
        QVERIFY(m_boxes->texts().contains(
            QStringLiteral("身份地址为 1234 的模块已经设置过（第 1 个）。再设置一次吗？")));
        QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
        QVERIFY(!window().run().running());
        QVERIFY(window().Lines->toPlainText().endsWith(
            QStringLiteral("批量设置已停止：完成 2 · 失败 0")));
    }
};

QTEST_MAIN(BatchVuart)
#include "tst_batch_vuart_pty.moc"
