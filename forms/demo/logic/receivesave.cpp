/*
 * Encodes the text in memory, writes it through a replacement file that is committed last, and
 * puts the path in front of whatever reason opening or committing gives.
 */
#include "forms/demo/logic/receivesave.h"

#include "serial/outputfile.h"
#include "text/codepage.h"

std::optional<QString> savetext(const QString &path, const QString &text, SaveEncoding encoding) {
    const QByteArray bytes =
        encoding == SaveEncoding::Utf8 ? text.toUtf8() : codepage::toAnsi(text);
    outputfile::Replacement file;
    std::optional<QString> reason = file.open(path);
    if (!reason) {
        file.write(bytes);
        reason = file.commit();
    }
    if (reason)
        return QStringLiteral("无法保存到 %1：%2").arg(path, *reason);
    return std::nullopt;
}
