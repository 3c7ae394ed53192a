#include "app/translations.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/mainwindow.h"
#include "support/menutesting.h"
#include "support/msgboxes.h"
#include "support/testports.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>
#include <functional>

namespace {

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
        QCOMPARE(d.status.facts().received, quint64(2000 + 3 + 2400));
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

    // The send area's menu is Qt's own edit menu in Chinese; in hex form its paste goes through
    // the hex filter as typing would.
    void sendAreaMenu_data() {
        QTest::addColumn<bool>("hexForm");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        QTest::newRow("character form")
            << false << QStringLiteral("d7 ef 1x\r\n中") << QStringLiteral("d7 ef 1x\r\n中");
        QTest::newRow("hex form") << true << QStringLiteral("d7 ef 1x\r\n中")
                                  << QStringLiteral("D7:EF:1");
    }
    void sendAreaMenu() {
        QFETCH(bool, hexForm);
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        demo &d = startedMainWindow();
        if (hexForm)
            d.Check1.setValue(1);
        QApplication::clipboard()->setText(clipboard);
        const QStringList entries = openMenu(d.Text2, choose(QStringLiteral("粘贴(&P)\tCtrl+V")));
        // No send runs: no 停止发送.
        QCOMPARE(entries, (QStringList{QStringLiteral("撤消(&U)\tCtrl+Z"),
                                       QStringLiteral("重做(&R)\tCtrl+Y"), QStringLiteral("--"),
                                       QStringLiteral("剪切(&T)\tCtrl+X"),
                                       QStringLiteral("复制(&C)\tCtrl+C"),
                                       QStringLiteral("粘贴(&P)\tCtrl+V"), QStringLiteral("删除"),
                                       QStringLiteral("--"), QStringLiteral("全选\tCtrl+A"),
                                       QStringLiteral("--"), QStringLiteral("发送文件…")}));
        QCOMPARE(d.Text2.Text(), text);
    }
};

QTEST_MAIN(TestAreaMenus)
#include "tst_areamenus.moc"
