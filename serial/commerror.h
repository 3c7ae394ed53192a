#pragma once

#include <QString>

// An error the serial control raises: its number and its description for the user.
struct CommError {
    int number = 0;
    QString description;
};

namespace commerror {

constexpr int kTypeMismatch = 13;
constexpr int kOverflow = 6;
constexpr int kPermissionDenied = 70;
constexpr int kInvalidPropertyValue = 380;
constexpr int kInvalidPort = 8002;
constexpr int kPortAlreadyOpen = 8005;
constexpr int kCannotSetCommState = 8015;
constexpr int kCannotOpen = 8010;

CommError typeMismatch();
CommError overflow();
CommError invalidPropertyValue();
CommError invalidPort();
CommError portAlreadyOpen();

} // namespace commerror
