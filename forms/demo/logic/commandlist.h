#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

// A stored send of the command list (命令列表): its name, its content as text or as hex groups,
// whether it goes as payload (DTR low, as 发送数据) or as a command (DTR high, as the command
// window), and how long to wait for an answer before the next one in a run (0: no wait).
struct StoredSend {
    QString name;
    QString content;
    bool hex = false;
    bool command = false;
    int waitMs = 0;

    bool operator==(const StoredSend &) const = default;
};

// The list kept in a file: UTF-8 JSON, {"commands": [{"name", "content", "hex", "command",
// "waitMs"}, ...]}.
QByteArray commandlistjson(const QList<StoredSend> &list);
// The list a file's bytes hold, or what is wrong with them, for the user.
std::variant<QList<StoredSend>, QString> parsecommandlist(const QByteArray &bytes);
// Writes the file whole or not at all; the reason for the user when it failed.
std::optional<QString> savecommandlist(const QString &path, const QList<StoredSend> &list);
std::variant<QList<StoredSend>, QString> loadcommandlist(const QString &path);
