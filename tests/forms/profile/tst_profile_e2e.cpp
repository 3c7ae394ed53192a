/*
 * Runs the profile window end to end: the main window is opened on a simulated module at port 2,
 * and the tests then work the profile window's buttons. A profile is four values in column 1,
 * filled by setcurrent(), by reading the module or by opening a file. A run started from a button
 * goes on after the click, so click() waits for its end before the module's answers in column 2
 * and the results in column 3 are compared. The parameter window is checked as well, because the
 * values pass through its fields.
 */
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "forms/profile/profile.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/freshtool.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <memory>

// The window 参数方案 on the simulated module, through the parameter window's queries: a
// profile read from the module, kept in a file, and applied, each field shown as 一致, 已设置
// or 不符 with the module's own answer.
class ProfileE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    // Declared after m_tool, so it is also destroyed first if cleanup() has not reset both.
    std::unique_ptr<MessageBoxes> m_boxes;

    demo &main() { return demo::instance(); }
    profile &window() { return profile::instance(); }

    // The text of rows 0 to 3 in one column. Each of these cells needs an item, as the pointer is
    // used unchecked.
    QStringList column(int column) {
        QStringList texts;
        for (int row = 0; row < 4; ++row)
            texts << window().Fields->item(row, column)->text();
        return texts;
    }
    // The run has to be under way when the click returns. Without that check, a button that
    // started nothing would pass the wait for the end at once.
    void click(QWidget *button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(window().run().running());
        QTRY_VERIFY_WITH_TIMEOUT(!window().run().running(), 20000);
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
        // Drops the boxes shown while opening, so that applied() finds only those of its own run.
        m_boxes->clear();
        // From the status line's menu, as the user opens it.
        QWidget *label = main().statusLabel.widget();
        // Armed before the event is sent, so it can still fire if the open menu holds up
        // sendEvent(). When no popup is up or no text matches, nothing is triggered and the
        // visibility check below fails.
        QTimer::singleShot(50, [] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                for (QAction *action : menu->actions())
                    if (action->text() == QStringLiteral("参数方案…"))
                        action->trigger();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                label->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(label, &event);
        QTRY_VERIFY(window().isVisible());
        window().setcurrent({});
    }
    void cleanup() {
        m_boxes.reset();
        m_tool.reset();
    }

    void readSavedAndOpenedAgain() {
        click(window().ReadModule.widget());
        QCOMPARE(column(1), (QStringList{"433000,433000", "1234", "5678", "SIM-1.00"}));
        QCOMPARE(column(2), column(1));
        QCOMPARE(window().Note.Caption(), QStringLiteral("已读取模块参数。"));
        // Through the parameter window's buttons: its fields filled as they would.
        QCOMPARE(mulesets::instance().Text2.Text(), QStringLiteral("1234"));
        const QString path = m_tool->folder().filePath(QStringLiteral("产线.json"));
        QVERIFY(window().saveprofile(path));
        // Emptied between saving and opening, so the values compared next can only come from the
        // file.
        window().setcurrent({});
        QVERIFY(window().openprofile(path));
        QCOMPARE(column(1), (QStringList{"433000,433000", "1234", "5678", "SIM-1.00"}));
    }

    // Results are listed in row order, and an empty box means that no message box may appear. The
    // module starts at 433000,433000 with identity 1234: asking for 433025,433025 changes the
    // first row alone, while identity 0B0B is reported as a mismatch and not set.
    void applied_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("box"); // the status report the module gave
        QTest::newRow("agrees") << "433000,433000"
                                << "1234" << QStringList{"一致", "一致", "一致", "一致"} << "";
        QTest::newRow("d7f1433025433025")
            << "433025,433025"
            << "1234" << QStringList{"已设置", "一致", "一致", "一致"} << "频率设置完成！";
        QTest::newRow("d7f1490000490000 out of range")
            << "490000,490000"
            << "1234" << QStringList{"不符：设置频率超出范围！", "一致", "一致", "一致"}
            << "设置频率超出范围！";
        QTest::newRow("d7f1433010433010 off the raster")
            << "433010,433010"
            << "1234" << QStringList{"不符：锁相环无法锁定！", "一致", "一致", "一致"}
            << "锁相环无法锁定！";
        QTest::newRow("another identity")
            << "433000,433000"
            << "0B0B" << QStringList{"一致", "不符：模块为 1234", "一致", "一致"} << "";
    }
    void applied() {
        QFETCH(QString, frequency);
        QFETCH(QString, identity);
        QFETCH(QStringList, results);
        QFETCH(QString, box);
        // The last two values are the module's own, so rows 2 and 3 agree in each case.
        window().setcurrent(
            {frequency, identity, QStringLiteral("5678"), QStringLiteral("SIM-1.00")});
        click(window().Apply.widget());
        QCOMPARE(column(3), results);
        QCOMPARE(m_boxes->texts(), box.isEmpty() ? QStringList{} : QStringList{box});
        // A value that was set counts as agreement; one result containing 不符 is enough to turn the
        // note.
        const bool agree = results.filter(QStringLiteral("不符")).isEmpty();
        QCOMPARE(window().Note.Caption(), agree ? QStringLiteral("模块与参数方案一致。")
                                                : QStringLiteral("模块与参数方案不符。"));
        // Holds after a refused frequency too: column 2 shows what the parameter window shows, not
        // what was asked for.
        QCOMPARE(mulesets::instance().Text1.Text(), column(2)[0]);
    }
};

QTEST_MAIN(ProfileE2e)
#include "tst_profile_e2e.moc"
