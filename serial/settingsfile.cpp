/*
 * Judges a settings file by its kind and permissions, or by the status of a read, and words a
 * problem for the user through leftAlone(); an empty result means there is none.
 */
#include "serial/settingsfile.h"

#include <QFileInfo>

namespace {

QString leftAlone(const QString &path, const QString &what) {
    return QStringLiteral(
               "配置文件 %1 %2，没有读取，也不会改写；本次运行不用其中的串口映射和编号。")
        .arg(path, what);
}

} // namespace

QString settingsFileProblem(const QString &path) {
    const QFileInfo info(path);
    // exists() follows symbolic links, so a link whose target is gone counts as absent.
    if (!info.exists())
        return {};
    if (info.isDir())
        return leftAlone(path, QStringLiteral("是一个文件夹"));
    if (!info.isFile())
        return leftAlone(path, QStringLiteral("不是普通文件（是命名管道、设备或套接字）"));
    if (!info.isReadable())
        return leftAlone(path, QStringLiteral("没有读取权限"));
    return {};
}

QString settingsReadProblem(const QString &path, QSettings::Status status) {
    switch (status) {
    case QSettings::NoError:
        return {};
    case QSettings::FormatError:
        return leftAlone(path, QStringLiteral("的格式不对"));
    case QSettings::AccessError:
        // Shares the text below with any status value the switch does not name.
        break;
    }
    return leftAlone(path, QStringLiteral("无法读取"));
}
