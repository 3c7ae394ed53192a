#pragma once

#include "sim/airmessage.h"

#include <QString>
#include <optional>

// What a simulated module can put on the air, against which every burst heard is checked: a
// burst that no module could have sent (another program on the channel, or a damaged one) is
// turned away before it touches what the receiver keeps.
namespace burstcheck {

// The longest a burst's payload takes on the air beyond a full packet, at the sender's rate.
inline constexpr qint64 kMaxBurstAirUs = 1'000'000;
// Readings of a steady clock: time since a machine started, with room to add air times.
inline constexpr qint64 kMaxSteadyUs = qint64(1) << 61;

// The most payload one burst carries at `baud`: a packet, and what the air carries in
// kMaxBurstAirUs (the module's line may hand over more than a packet at once when its timer is
// late).
qsizetype maxPayload(qint64 baud);
// The largest burst of all, at the highest rate.
qsizetype maxPayload();

// Why the burst is none a module sends, in words for the user; nothing when it is one.
std::optional<QString> fault(const AirMessage &burst);

} // namespace burstcheck
