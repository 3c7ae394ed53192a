#pragma once

#include <QString>

// What every writer tells the user when the port is closed, as after a cancelled port dialog.
inline const QString kPortNotOpen = QStringLiteral("串口没有打开！请先点击“串口配置”打开串口。");
