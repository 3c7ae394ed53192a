#pragma once

#include <QString>
#include <atomic>
#include <functional>

struct mosquitto;

// The life of one MQTT v5 client on its own thread: connect, run the connection until it
// breaks, tell the break with the reason the library or the broker gave, and try again after a
// wait that doubles from 0.5 s up to 30 s (back to 0.5 s once the broker took a connection),
// until stopped; then leave with a DISCONNECT of the given code and the session's expiry set to 0.
namespace mqttsession {

struct Settings {
    int keepAliveS = 10;
    int sessionExpiryS = 120;
    int maxPacketBytes = 512 * 1024; // the broker sends this client nothing larger
    int loopWaitMs = 100;            // how soon the thread sees that it should end
};

struct Hooks {
    // Waits up to `ms` (0: only looks); true once the session is to end.
    std::function<bool(int ms)> stopped;
    // Set by the client's connect callback when the broker took the connection.
    std::atomic<bool> *accepted = nullptr;
    // Set by the client's disconnect callback: the broker's DISCONNECT reason, or the library's.
    std::atomic<int> *disconnectReason = nullptr;
    // A break and why; false: try no more.
    std::function<bool(const QString &why)> broke;
    // The DISCONNECT's reason code as the session ends.
    std::function<int()> leavingReason;
};

// The password of a password file: its first line, or why it cannot be read
// ("读不到密码文件 PATH：文件不存在").
struct PasswordFile {
    QString password;
    QString problem; // empty when read
};
PasswordFile readPasswordFile(const QString &path);

void run(mosquitto *client, const QString &host, int port, const Settings &settings,
         const Hooks &hooks);

} // namespace mqttsession
