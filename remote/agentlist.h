#pragma once

#include "sim/airoptions.h"

#include <QList>
#include <QString>
#include <variant>

// An agent as the broker knows it: its retained presence.
struct ListedAgent {
    QString name;
    QString device;
    QString holder; // the tool that has the device open; empty when none
};

// The agents whose presence `broker` keeps, by name; or why the broker could not be asked.
// Waits for the broker (at most `waitMs`), without an event loop.
std::variant<QList<ListedAgent>, QString> listAgents(const AirOptions &broker, int waitMs = 5000);
