/*
 * Encodes the text and writes it through QSaveFile, whose commit() puts the finished bytes under
 * the name; a short write returns before it and changes nothing.
 */
#include "forms/demo/logic/receivesave.h"

#include "text/codepage.h"

#include <QSaveFile>

std::optional<QString> savetext(const QString &path, const QString &text, SaveEncoding encoding) {
    const QByteArray bytes =
        encoding == SaveEncoding::Utf8 ? text.toUtf8() : codepage::toAnsi(text);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("无法保存到 %1：%2").arg(path, file.errorString());
    return std::nullopt;
}
