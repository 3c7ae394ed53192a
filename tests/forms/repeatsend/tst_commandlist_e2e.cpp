#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "forms/repeatsend/repeatsend.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/freshtool.h"
#include "support/mainwindow.h"
#include "support/menutesting.h"
#include "support/msgboxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <memory>

// The command list in the window 定时发送, on the simulated module: entries typed in, kept in a
// file and read back, one sent when picked, all sent in order, a command waiting for the
// module's answer and payload for its echo.
class CommandListE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    std::unique_ptr<MessageBoxes> m_boxes;

    demo &main() { return demo::instance(); }
    repeatsend &window() { return repeatsend::instance(); }

    void addEntry(const QString &name, const QString &content, bool hex, bool command, int waitMs) {
        window().ItemName.setText(name);
        window().ItemContent.setText(content);
        window().ItemHex->setChecked(hex);
        window().ItemKind.setListIndex(command ? 1 : 0);
        window().ItemWait.setValue(waitMs);
        QTest::mouseClick(window().Add.widget(), Qt::LeftButton);
    }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
        PortRegistry::instance().registerKind(QStringLiteral("sim"),
                                              [] { return std::make_unique<SimulatedModule>(); });
        PortRegistry::instance().map(2, QStringLiteral("sim"));
        m_boxes = std::make_unique<MessageBoxes>();
        openOnStartedModule(main(), *m_boxes);
        m_boxes->clear();
        openMenu(main().Text2, choose(QStringLiteral("定时发送…")));
        QVERIFY(window().isVisible());
        window().setstoredsends({});
    }
    void cleanup() {
        m_boxes.reset();
        m_tool.reset();
    }

    void typedSavedOpenedAndRunInOrder() {
        addEntry(QStringLiteral("读频率"), QStringLiteral("D7:EF:"), true, true, 3000);
        addEntry(QStringLiteral("问候"), QStringLiteral("HELLO"), false, false, 5000);
        addEntry(QStringLiteral("读版本"), QStringLiteral("D7:EC:"), true, true, 3000);
        QCOMPARE(window().List->count(), 3);
        // The same name again changes that entry.
        addEntry(QStringLiteral("问候"), QStringLiteral("HEX"), false, false, 5000);
        QCOMPARE(window().List->count(), 3);
        QCOMPARE(window().storedsends()[1].content, QStringLiteral("HEX"));

        const QString path = m_tool->folder().filePath(QStringLiteral("bench.json"));
        QVERIFY(window().savelist(path));
        const QList<StoredSend> typed = window().storedsends();
        window().setstoredsends({});
        QVERIFY(window().openlist(path));
        QCOMPARE(window().storedsends(), typed);

        QTest::mouseClick(window().RunAll.widget(), Qt::LeftButton);
        QVERIFY(window().listrun().running());
        QTRY_VERIFY_WITH_TIMEOUT(!window().listrun().running(), 20000);
        // Each answer came, in order: the fields of the parameter window, the echo of the payload.
        // A reply's first byte answers its entry; the parser fills the field once all are in.
        QTRY_COMPARE(mulesets::instance().Text1.Text(), QStringLiteral("433000,433000"));
        QTRY_COMPARE(mulesets::instance().Text4.Text(), QStringLiteral("SIM-1.00"));
        QTRY_COMPARE(main().Text1.Text(), QStringLiteral("HEX"));
        // The last entry's result, then the run's end.
        const QString note = window().ListNote.Caption();
        QVERIFY2(note.startsWith(QStringLiteral("读版本：有应答（")) &&
                     note.endsWith(QStringLiteral(" ms）\n依次发送完成：3 项")),
                 qPrintable(note));
        QVERIFY(m_boxes->texts().isEmpty());
    }

    // A picked entry goes at once; a command that gets no answer is told so in a run.
    void pickedEntryAndUnansweredCommand() {
        addEntry(QStringLiteral("未知命令"), QStringLiteral("D7:01:"), true, true, 0);
        addEntry(QStringLiteral("数据"), QStringLiteral("41:42:"), true, false, 0);
        window().List->setCurrentRow(1);
        QTest::mouseClick(window().SendSelected.widget(), Qt::LeftButton);
        QTRY_COMPARE(main().Text1.Text(), QStringLiteral("AB"));
        QCOMPARE(window().ListNote.Caption(), QStringLiteral("数据：已发送"));

        // Payload sent as a command goes with DTR high: the module takes it as a command frame
        // and answers nothing, so the wait runs out.
        window().setstoredsends(
            {{QStringLiteral("无应答"), QStringLiteral("41:"), true, true, 300}});
        QTest::mouseClick(window().RunAll.widget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window().listrun().running(), 10000);
        QVERIFY2(
            window().ListNote.Caption().startsWith(QStringLiteral("无应答：无应答（等待 300 ms）")),
            qPrintable(window().ListNote.Caption()));
        QCOMPARE(main().Text1.Text(), QStringLiteral("AB"));
    }
};

QTEST_MAIN(CommandListE2e)
#include "tst_commandlist_e2e.moc"
