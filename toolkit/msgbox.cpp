#include "toolkit/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace msgbox {
namespace {

std::function<void(QMessageBox &)> &watcher() {
    static std::function<void(QMessageBox &)> w;
    return w;
}

} // namespace

void setWatcher(std::function<void(QMessageBox &)> w) {
    watcher() = std::move(w);
}

void MsgBox(const QString &text, Icon icon) {
    QMessageBox box(icon == Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QStringLiteral("提示"), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (watcher()) {
        QTimer::singleShot(0, &box, [&box] {
            if (watcher())
                watcher()(box);
        });
    }
    box.exec();
}

} // namespace msgbox
