#include "forms/demo/logic/commandlist.h"

#include "serial/outputfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kMaxWaitMs = 3'600'000;

} // namespace

QByteArray commandlistjson(const QList<StoredSend> &list) {
    QJsonArray commands;
    for (const StoredSend &send : list)
        commands.append(QJsonObject{{QStringLiteral("name"), send.name},
                                    {QStringLiteral("content"), send.content},
                                    {QStringLiteral("hex"), send.hex},
                                    {QStringLiteral("command"), send.command},
                                    {QStringLiteral("waitMs"), send.waitMs}});
    return QJsonDocument(QJsonObject{{QStringLiteral("commands"), commands}}).toJson();
}

std::variant<QList<StoredSend>, QString> parsecommandlist(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("命令列表文件不是有效的 JSON（第 %1 个字节处：%2）")
            .arg(error.offset)
            .arg(error.errorString());
    const QJsonValue commands = document.object().value(QStringLiteral("commands"));
    if (!commands.isArray())
        return QStringLiteral("命令列表文件中没有 \"commands\" 列表");
    QList<StoredSend> list;
    for (const auto &value : commands.toArray()) {
        const QJsonObject item = value.toObject();
        StoredSend send;
        send.name = item.value(QStringLiteral("name")).toString();
        send.content = item.value(QStringLiteral("content")).toString();
        send.hex = item.value(QStringLiteral("hex")).toBool();
        send.command = item.value(QStringLiteral("command")).toBool();
        send.waitMs = item.value(QStringLiteral("waitMs")).toInt();
        if (!value.isObject() || send.name.isEmpty())
            return QStringLiteral("命令列表第 %1 项没有名称").arg(list.size() + 1);
        if (send.waitMs < 0 || send.waitMs > kMaxWaitMs)
            return QStringLiteral("命令列表第 %1 项的等待时间应在 0 到 %2 毫秒之间")
                .arg(list.size() + 1)
                .arg(kMaxWaitMs);
        list << send;
    }
    return list;
}

std::optional<QString> savecommandlist(const QString &path, const QList<StoredSend> &list) {
    outputfile::Replacement file;
    if (auto refused = file.open(path))
        return refused;
    file.write(commandlistjson(list));
    return file.commit();
}

std::variant<QList<StoredSend>, QString> loadcommandlist(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取命令列表文件 %1（%2）").arg(path, file.errorString());
    return parsecommandlist(file.readAll());
}
