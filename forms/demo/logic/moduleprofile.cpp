/*
 * Converts a module profile to JSON and back, keeps it in a file, and builds the frame that sets a
 * module's frequency. One key table and the numbered field access serve both directions, so a
 * value is read back from the key it was written under. Saving goes through a replacement file
 * that is committed last, and loading hands the file's bytes to the parser. The parser tests the
 * frequency with the same function that builds the frame, so the frequency of a loaded profile is
 * either empty or can be turned into a frame.
 */
#include "forms/demo/logic/moduleprofile.h"

#include "protocol/protocol.h"
#include "serial/outputfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Indexed by field number minus 1: the order must match the cases of field() and setField(), or
// values end up under the wrong key.
const char *const kKeys[] = {"frequency", "identity", "destination", "version"};

} // namespace

QString ModuleProfile::field(int number) const {
    switch (number) {
    case 1:
        return frequency;
    case 2:
        return identity;
    case 3:
        return destination;
    default:
        return version;
    }
}

void ModuleProfile::setField(int number, const QString &text) {
    switch (number) {
    case 1:
        frequency = text;
        break;
    case 2:
        identity = text;
        break;
    case 3:
        destination = text;
        break;
    default:
        version = text;
        break;
    }
}

QByteArray profilejson(const ModuleProfile &profile) {
    QJsonObject object;
    for (int number = 1; number <= 4; ++number)
        object.insert(QLatin1String(kKeys[number - 1]), profile.field(number));
    return QJsonDocument(object).toJson();
}

std::variant<ModuleProfile, QString> parseprofile(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("参数方案文件不是有效的 JSON（第 %1 个字节处：%2）")
            .arg(error.offset)
            .arg(error.errorString());
    const QJsonObject object = document.object();
    ModuleProfile profile;
    // A missing key, or a value that is not a string, gives an empty field rather than an error.
    for (int number = 1; number <= 4; ++number)
        profile.setField(number, object.value(QLatin1String(kKeys[number - 1])).toString());
    if (!profile.frequency.isEmpty() && !setfrequencyframe(profile.frequency))
        return QStringLiteral("参数方案的频率“%1”应为两组六位数字，如 433000,433000")
            .arg(profile.frequency);
    return profile;
}

std::optional<QString> saveprofile(const QString &path, const ModuleProfile &profile) {
    outputfile::Replacement file;
    if (auto refused = file.open(path))
        return refused;
    file.write(profilejson(profile));
    return file.commit();
}

std::variant<ModuleProfile, QString> loadprofile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取参数方案文件 %1（%2）").arg(path, file.errorString());
    return parseprofile(file.readAll());
}

std::optional<QByteArray> setfrequencyframe(const QString &frequency) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{6}),([0-9]{6})$"));
    const QRegularExpressionMatch match = form.match(frequency);
    if (!match.hasMatch())
        return std::nullopt;
    QByteArray frame;
    frame += static_cast<char>(protocol::kStart);
    frame += static_cast<char>(protocol::kSetFrequency);
    // Twelve digits become six bytes, two digits to each: "433000,433025" gives 43 30 00 43 30 25
    // in hex, behind the two leading bytes.
    frame += QByteArray::fromHex((match.captured(1) + match.captured(2)).toLatin1());
    return frame;
}
