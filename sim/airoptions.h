#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

// What follows "sim:" in a port mapping: a channel name, the broker that carries it when it is
// not the session bus, and options: "AIR?id=1234&dest=5678&loss=10&delay=200&seed=7",
// "AIR@lab-server:1883?user=ana&passwordfile=/home/ana/.air&tls=1&cafile=/etc/lab-ca.pem".
struct AirOptions {
    static constexpr int kMaxDelayMs = 60'000;

    QString channel;
    std::optional<uint16_t> identity;
    std::optional<uint16_t> destination;
    int lossPercent = 0; // of the bursts this module sends
    int delayMs = 0;     // added to each burst's time on the air
    // Draws the lost bursts from a generator of this seed, the same ones each run.
    std::optional<quint32> seed;
    // fade=GOOD_MS/BAD_MS: the channel fades (Gilbert–Elliott); loss= is then the loss in the
    // bad state (100 unless given) and goodloss= the one in the good state.
    struct Fade {
        int goodMs = 0;
        int badMs = 0;
        bool operator==(const Fade &) const = default;
    };
    static constexpr int kMaxFadeMs = 600'000;
    std::optional<Fade> fade;
    int goodLossPercent = 0;
    // ber=X: each bit of a burst this module sends is flipped with this probability.
    double bitErrorRate = 0;
    // jitter=MS: up to MS more on each burst's way, drawn; delay and jitter at most kMaxDelayMs.
    // The bursts keep their order unless reorder=1.
    int jitterMs = 0;
    bool reorder = false;
    // duplex=half: the module hears nothing while it sends, and loses bursts that overlap.
    bool halfDuplex = false;

    QString brokerHost; // empty: the session bus
    std::optional<uint16_t> brokerPort;
    QString user;
    QString password;
    QString passwordFile; // read when connecting; its first line is the password
    bool tls = false;
    QString caFile;

    // 1883, or 8883 with TLS, unless a port is given.
    uint16_t port() const { return brokerPort.value_or(tls ? 8883 : 1883); }

    bool operator==(const AirOptions &) const = default;
};

// One option after "?": the parser, its error texts and the usage text all read the table of
// these, so a new option is one row.
struct AirOption {
    const char *name;  // "loss"
    const char *value; // how the usage writes its value: "P"
    const char *usage; // what it does, for the usage text: "丢失 P% 的数据包"; empty: said by name
    bool brokerOnly; // only for a channel through an MQTT broker
    // Takes the value into the options; what is wrong with it, in words for the user.
    std::optional<QString> (*read)(const QString &value, AirOptions &options);
};

std::span<const AirOption> airOptionTable();

// The options, or what is wrong with the text, in words for the user.
std::variant<AirOptions, QString> readAirOptions(const QString &text);

// The options for the command line's usage, one line each after the first's lead, every line
// but the first starting with the indent.
QString airOptionsUsage(const QString &lead, const QString &indent);

// The channel's text as the status line shows it: the faults' options in words after the rest,
// "desk?dest=FFFF&fade=2000/300&ber=1e-4" as "desk?dest=FFFF · fade 2000/300 ms · ber 1e-4".
QString airStatusText(const QString &text);
