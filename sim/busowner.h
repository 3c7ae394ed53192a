#pragma once

#include <QString>
#include <variant>

// The session bus a module may use: the first address of DBUS_SESSION_BUS_ADDRESS (when that is
// not set, $XDG_RUNTIME_DIR/bus), when it is a local socket whose other end (the bus daemon) runs
// as this user. A bus another user runs, or
// one this process cannot tell the owner of, it refuses, so that no other user's program can
// hand the module bursts, whatever the environment says.
struct OwnBus {
    QString address; // for QDBusConnection::connectToBus
};

// The bus, or why there is none to use, in words for the user.
std::variant<OwnBus, QString> ownSessionBus();
