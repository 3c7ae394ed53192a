#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

// What follows "sim:" in a port mapping: a channel name and options,
// "AIR?id=1234&dest=5678&loss=10&delay=200&seed=7".
struct AirOptions {
    QString channel;
    std::optional<uint16_t> identity;
    std::optional<uint16_t> destination;
    int lossPercent = 0; // of the bursts this module sends
    int delayMs = 0;     // added to each burst's time on the air
    // Seeds the choice of the bursts lost, so that a run can be repeated; none: random.
    std::optional<quint32> seed;

    bool operator==(const AirOptions &) const = default;
};

// The options, or what is wrong with the text, in words for the user.
std::variant<AirOptions, QString> readAirOptions(const QString &text);
