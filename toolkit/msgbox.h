#pragma once

#include <QString>
#include <functional>

class QMessageBox;

// The tool's message box: title "提示", one button "确定", modal, optionally the exclamation icon.
namespace msgbox {

enum Icon { NoIcon = 0, Exclamation = 48 };

void MsgBox(const QString &text, Icon icon = NoIcon);

// A plain question with "确定" and "取消", "取消" the default and the answer to Esc and the
// close box, as for work that would be lost. True for "确定".
bool Ask(const QString &text);

// Runs `then` from the event loop once no message box is up: on its next turn, or after the
// last box that is up now has been dismissed.
void afterOpenBoxes(std::function<void()> then);

// Called from inside each box's own event loop right after it is shown, for tests that read the
// box and press its button. The box stays up until its button is pressed.
void setWatcher(std::function<void(QMessageBox &)> watcher);
std::function<void(QMessageBox &)> currentWatcher();

} // namespace msgbox
