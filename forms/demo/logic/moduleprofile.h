#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// A module profile (参数方案): what the parameter window reads from a module, as its four fields
// show it. Kept in a file of the user's naming: UTF-8 JSON, {"frequency": "433000,433000",
// "identity": "1234", "destination": "5678", "version": "SIM-1.00"}.
struct ModuleProfile {
    QString frequency;
    QString identity;
    QString destination;
    QString version;

    // By the parameter window's field number, 1 to 4.
    QString field(int number) const;
    void setField(int number, const QString &text);
    bool operator==(const ModuleProfile &) const = default;
};

QByteArray profilejson(const ModuleProfile &profile);
std::variant<ModuleProfile, QString> parseprofile(const QByteArray &bytes);
// Written whole or not at all; the reason for the user when it failed.
std::optional<QString> saveprofile(const QString &path, const ModuleProfile &profile);
std::variant<ModuleProfile, QString> loadprofile(const QString &path);

// The D7 F1 frame that sets both frequencies as the frequency field shows them ("433025,433025":
// the six BCD bytes the frequency reply gives); empty for text of another form.
std::optional<QByteArray> setfrequencyframe(const QString &frequency);
