/*
 * Both box functions build a QMessageBox on the stack and hand it to run, which counts open boxes
 * around a blocking exec. Work given to afterOpenBoxes waits in a shared list until a zero timer
 * finds the count at zero. The count and the list have no lock, so calls belong on the GUI thread.
 */
#include "toolkit/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <vector>

namespace msgbox {
namespace {

std::function<void(QMessageBox &)> &watcher() {
    static std::function<void(QMessageBox &)> w;
    return w;
}

int openBoxes = 0;

std::vector<std::function<void()>> &waitingForNoBox() {
    static std::vector<std::function<void()>> waiting;
    return waiting;
}

void runWhenNoBox() {
    QTimer::singleShot(0, qApp, [] {
        if (openBoxes > 0)
            return; // the box that is up now runs them when it goes
        // Swapping the list out first lets a callback queue more work without disturbing this
        // loop; a second timer already pending then finds nothing left.
        std::vector<std::function<void()>> due;
        due.swap(waitingForNoBox());
        for (const std::function<void()> &then : due)
            then();
    });
}

void run(QMessageBox &box) {
    box.setWindowModality(Qt::ApplicationModal);
    if (watcher()) {
        // exec blocks, so the watcher is posted beforehand and fires inside the box's own loop.
        QTimer::singleShot(0, &box, [&box] {
            if (watcher())
                watcher()(box);
        });
    }
    ++openBoxes;
    box.exec();
    // With nested boxes, going from 2 to 1 schedules nothing; going from 1 to 0 does.
    if (--openBoxes == 0 && !waitingForNoBox().empty())
        runWhenNoBox();
}

} // namespace

void setWatcher(std::function<void(QMessageBox &)> w) {
    watcher() = std::move(w);
}

std::function<void(QMessageBox &)> currentWatcher() {
    return watcher();
}

void MsgBox(const QString &text, Icon icon) {
    QMessageBox box(icon == Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QStringLiteral("提示"), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    run(box);
}

bool Ask(const QString &text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    run(box);
    return box.clickedButton() == ok;
}

void afterOpenBoxes(std::function<void()> then) {
    waitingForNoBox().push_back(std::move(then));
    if (openBoxes == 0)
        runWhenNoBox();
}

} // namespace msgbox
