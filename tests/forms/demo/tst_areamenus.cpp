#include "app/translations.h"
#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/mainwindow.h"
#include "support/menutesting.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "toolkit/textview.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>
#include <functional>

namespace {

// The send area's edit menu with these keys for undo, redo and cut.
QStringList editMenu(const QString &undo, const QString &redo, const QString &cut) {
    return {QStringLiteral("撤消(&U)") + undo,
            QStringLiteral("重做(&R)") + redo,
            QStringLiteral("--"),
            QStringLiteral("剪切(&T)") + cut,
            QStringLiteral("复制(&C)\tCtrl+C"),
            QStringLiteral("粘贴(&P)\tCtrl+V"),
            QStringLiteral("删除"),
            QStringLiteral("--"),
            QStringLiteral("全选\tCtrl+A")};
}

demo &inSendForm(demo &main, bool hexForm) {
    if (hexForm)
        main.Check1.setValue(1);
    return main;
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

} // namespace

// The receive and send areas' context menus on the real window, in Chinese.
class TestAreaMenus : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        // Whatever the locale the tool starts in, Qt's own texts are Chinese.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(translations::loadqtchinese(*qApp), "qtbase_zh_CN is not installed");
        QDir::setCurrent(m_dir.path());
    }
    void cleanup() { resetTool(); }

    void receiveAreaMenu() {
        demo &d = startedMainWindow();
        d.Text1.setText(QStringLiteral("第一行\r\nline 2"));
        const QStringList entries = openMenu(d.Text1, closeMenu);
        QCOMPARE(entries, (QStringList{QStringLiteral("复制(&C)"), QStringLiteral("全选(&A)"),
                                       QStringLiteral("--"), QStringLiteral("清空接收区"),
                                       QStringLiteral("保存接收区…"), QStringLiteral("--"),
                                       QStringLiteral("记录到文件…"),
                                       QStringLiteral("保存原始数据…"), QStringLiteral("--"),
                                       QStringLiteral("链路测试…"), QStringLiteral("数据监视…")}));
        // Select all, then copy: the clipboard gets the area's text with its own line breaks.
        QApplication::clipboard()->clear();
        openMenu(d.Text1, choose(QStringLiteral("全选(&A)")));
        QCOMPARE(d.Text1.SelLength(), d.Text1.textLength());
        openMenu(d.Text1, choose(QStringLiteral("复制(&C)")));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("第一行\r\nline 2"));
    }

    void copyIsOffWithoutASelection() {
        demo &d = startedMainWindow();
        d.Text1.setText(QStringLiteral("abc"));
        d.Text1.setSelStart(3);
        bool enabled = true;
        openMenu(d.Text1, [&](QMenu &menu) {
            enabled = menu.actions().first()->isEnabled();
            menu.close();
        });
        QVERIFY(!enabled);
    }

    // Clearing leaves the area as a cut does: what arrives next is shown from the start, the
    // caret behind it, and the area is cut at its limit as before.
    void clearingKeepsTheDisplayLoopConsistent() {
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        port.arrive(QByteArray(2000, 'a'), false);
        QTRY_COMPARE(d.Text1.textLength(), 2000);
        d.Text1.setSelStart(5); // the user clicked somewhere
        openMenu(d.Text1, choose(QStringLiteral("清空接收区")));
        QCOMPARE(d.Text1.Text(), QString());
        QCOMPARE(d.Text1.SelStart(), 0);
        port.arrive("xyz", false);
        QTRY_COMPARE(d.Text1.Text(), QStringLiteral("xyz"));
        QCOMPARE(d.Text1.SelStart(), 3);
        port.arrive(QByteArray(2400, 'b'), false);
        QTRY_VERIFY(d.Text1.textLength() > 2000);
        QVERIFY(d.Text1.textLength() < 2400);
        QCOMPARE(d.Text1.SelStart(), d.Text1.textLength());
        QCOMPARE(d.statusLine.facts().received, quint64(2000 + 3 + 2400));
    }

    // After a clearing, what the area shows is its text, wherever the last line stood before:
    // in hex form, "AB" and then "CDEF" show as one line, as copy and save give them.
    void clearedAreaShowsItsText_data() {
        QTest::addColumn<bool>("selectAllFirst");
        QTest::addColumn<int>("groupsShort"); // the text before ended that far short of a line
        QTest::newRow("全选 first, one group short") << true << 1;
        QTest::newRow("全选 first, two groups short") << true << 2;
        QTest::newRow("全选 first, five groups short") << true << 5;
        QTest::newRow("one group short") << false << 1;
        QTest::newRow("four groups short") << false << 4;
        QTest::newRow("a full line") << false << 0;
    }
    void clearedAreaShowsItsText() {
        QFETCH(bool, selectAllFirst);
        QFETCH(int, groupsShort);
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        d.Check2.setValue(1);
        auto *view = qobject_cast<TextView *>(d.Text1.widget());
        QVERIFY(view);
        // The width of a shown line, in characters, from a text longer than one.
        port.arrive(QByteArray(200, 'a'), false);
        QTRY_COMPARE(d.Text1.textLength(), 600);
        d.Text1.flushToWidget();
        const int lineWidth = static_cast<int>(view->text().indexOf(u'\n'));
        const int lineGroups = lineWidth / 3;
        QVERIFY(lineWidth % 3 == 0 && lineGroups > 6);
        // More, so that the text ends `groupsShort` groups short of a full line.
        const int more = ((lineGroups - groupsShort - 200) % lineGroups + lineGroups) % lineGroups;
        port.arrive(QByteArray(more, 'a'), false);
        QTRY_COMPARE(d.Text1.textLength(), 600 + 3 * more);
        if (selectAllFirst)
            openMenu(d.Text1, choose(QStringLiteral("全选(&A)")));
        openMenu(d.Text1, choose(QStringLiteral("清空接收区")));
        port.arrive("AB", false);
        QTRY_COMPARE(d.Text1.Text(), QStringLiteral("41:42:"));
        port.arrive("CDEF", false);
        QTRY_COMPARE(d.Text1.Text(), QStringLiteral("41:42:43:44:45:46:"));
        d.Text1.flushToWidget();
        QCOMPARE(view->text(), QStringLiteral("41:42:43:44:45:46:"));
    }

    void saveWritesWhatIsShown_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("UTF-8") << QStringLiteral("UTF-8")
                               << QByteArray("\xE4\xB8\xAD\xE6\x96\x87 AB\r\nC");
        QTest::newRow("code page 936")
            << QStringLiteral("GBK") << QByteArray("\xD6\xD0\xCE\xC4 AB\r\nC");
    }
    void saveWritesWhatIsShown() {
        QFETCH(QString, filter);
        QFETCH(QByteArray, bytes);
        demo &d = startedMainWindow();
        d.Text1.setText(QStringLiteral("中文 AB\r\nC"));
        const QString path = m_dir.filePath(QStringLiteral("saved-%1.txt").arg(filter));
        answerFileDialog(path, filter);
        openMenu(d.Text1, choose(QStringLiteral("保存接收区…")));
        QTRY_COMPARE(fileBytes(path), bytes);
    }

    void failedSaveSaysSoAndKeepsTheArea() {
        demo &d = startedMainWindow();
        MessageBoxes boxes;
        d.Text1.setText(QStringLiteral("keep me"));
        const QString path = m_dir.filePath(QStringLiteral("no/such/dir/x.txt"));
        answerFileDialog(path);
        openMenu(d.Text1, choose(QStringLiteral("保存接收区…")));
        QVERIFY(boxes.waitFor(1));
        QVERIFY(boxes.shown().first().text.startsWith(QStringLiteral("无法保存到 ")));
        QVERIFY(boxes.shown().first().text.contains(path));
        QCOMPARE(d.Text1.Text(), QStringLiteral("keep me"));
    }

    void logStartsAndStopsFromTheMenu() {
        demo &d = startedMainWindow();
        const QString path = m_dir.filePath(QStringLiteral("menu.log"));
        answerFileDialog(path);
        openMenu(d.Text1, choose(QStringLiteral("记录到文件…")));
        QTRY_VERIFY(d.sessionlog.active());
        QCOMPARE(d.sessionlog.path(), path);
        bool checked = false;
        openMenu(d.Text1, [&](QMenu &menu) {
            for (QAction *action : menu.actions())
                if (action->text() == QStringLiteral("记录到文件…"))
                    checked = action->isChecked();
            choose(QStringLiteral("记录到文件…"))(menu);
        });
        QVERIFY(checked);
        QVERIFY(!d.sessionlog.active());
        QVERIFY(fileBytes(path).contains("记录结束"));
    }

    // The send area's menu is Qt's own edit menu in Chinese; its paste puts the clipboard in as it
    // stands in both forms (the hex filter takes typed keys only), and in hex form it shows no key
    // that the filter takes.
    void sendAreaMenu_data() {
        QTest::addColumn<bool>("hexForm");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("character form")
            << false << QStringLiteral("d7 ef 1x\r\n中") << QStringLiteral("d7 ef 1x\r\n中")
            << editMenu(QStringLiteral("\tCtrl+Z"), QStringLiteral("\tCtrl+Y"),
                        QStringLiteral("\tCtrl+X"));
        QTest::newRow("hex form") << true << QStringLiteral("d7 ef 1x\r\n中")
                                  << QStringLiteral("d7 ef 1x\r\n中") << editMenu({}, {}, {});
    }
    void sendAreaMenu() {
        QFETCH(bool, hexForm);
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        demo &d = inSendForm(startedMainWindow(), hexForm);
        QApplication::clipboard()->setText(clipboard);
        const QStringList shown = openMenu(d.Text2, choose(QStringLiteral("粘贴(&P)\tCtrl+V")));
        // No send runs: no 停止发送.
        // The edit menu, then the file send and the repeated send.
        QCOMPARE(shown, (entries + QStringList{QStringLiteral("--"), QStringLiteral("发送文件…"),
                                               QStringLiteral("定时发送…")}));
        QCOMPARE(d.Text2.Text(), text);
    }

    // A key that a menu entry shows does what the entry does; one it does not show is taken by
    // the box's filter and changes nothing. Select all and copy work by key in every form.
    void menuKeysWorkWhereShown_data() {
        QTest::addColumn<QString>("box"); // the send area, or the command window's entry
        QTest::addColumn<bool>("hexForm");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("works");
        const struct {
            const char *name;
            QString entry;
            Qt::Key key;
        } commands[] = {
            {"select all", QStringLiteral("全选"), Qt::Key_A},
            {"copy", QStringLiteral("复制(&C)"), Qt::Key_C},
            {"cut", QStringLiteral("剪切(&T)"), Qt::Key_X},
            {"undo", QStringLiteral("撤消(&U)"), Qt::Key_Z},
        };
        for (const auto &command : commands) {
            const bool changes = command.key == Qt::Key_X || command.key == Qt::Key_Z;
            QTest::addRow("send area, character form, %s", command.name)
                << QStringLiteral("send") << false << command.entry << int(command.key) << true;
            QTest::addRow("send area, hex form, %s", command.name)
                << QStringLiteral("send") << true << command.entry << int(command.key) << !changes;
            QTest::addRow("command entry, %s", command.name)
                << QStringLiteral("command") << true << command.entry << int(command.key)
                << !changes;
        }
    }
    void menuKeysWorkWhereShown() {
        QFETCH(QString, box);
        QFETCH(bool, hexForm);
        QFETCH(QString, entry);
        QFETCH(int, key);
        QFETCH(bool, works);
        demo &d = inSendForm(startedMainWindow(), hexForm);
        TextBox *area = &d.Text2;
        if (box == QLatin1String("command")) {
            command::instance().Show();
            area = &command::instance().Text1;
        }
        QVERIFY(QTest::qWaitForWindowActive(area->widget()->window()));
        auto *edit = qobject_cast<QPlainTextEdit *>(area->widget());
        QVERIFY(edit);
        area->setText(QStringLiteral("D7:EF:"));
        area->flushToWidget();
        edit->setFocus();
        // Something to act on: the whole text selected, or for undo an edit to take back.
        if (key == Qt::Key_A) {
            area->setSelStart(2);
        } else {
            edit->selectAll();
            if (key == Qt::Key_Z)
                QTest::keyClick(edit, Qt::Key_Delete);
        }
        const QString before = area->Text();
        QString shown;
        openMenu(*area, [&](QMenu &menu) {
            for (QAction *action : menu.actions())
                if (action->text().startsWith(entry))
                    shown = action->text();
            menu.close();
        });
        QCOMPARE(shown, works ? entry + QStringLiteral("\tCtrl+") + QChar(key) : entry);

        QApplication::clipboard()->setText(QStringLiteral("unchanged"));
        QTest::keyClick(edit, Qt::Key(key), Qt::ControlModifier);
        const QString text = area->Text();
        const QString clipboard = QApplication::clipboard()->text();
        if (!works) {
            QCOMPARE(text, before);
            QCOMPARE(clipboard, QStringLiteral("unchanged"));
        } else if (key == Qt::Key_A) {
            QCOMPARE(area->SelStart(), 0);
            QCOMPARE(area->SelLength(), 6);
        } else if (key == Qt::Key_C) {
            QCOMPARE(clipboard, QStringLiteral("D7:EF:"));
            QCOMPARE(text, before);
        } else if (key == Qt::Key_X) {
            QCOMPARE(clipboard, QStringLiteral("D7:EF:"));
            QCOMPARE(text, QString());
        } else {
            QCOMPARE(text, QStringLiteral("D7:EF:"));
        }
        command::instance().Unload();
    }
};

QTEST_MAIN(TestAreaMenus)
#include "tst_areamenus.moc"
