#pragma once

#include "sim/airoptions.h"

#include <QString>
#include <variant>

// Where a port agent is: its name and the broker that reaches it, as "NAME@HOST[:PORT]" with the
// broker's options of a simulated channel ("?user=ana&passwordfile=...&tls=1&cafile=...").
struct RemoteAddress {
    QString name;
    AirOptions broker; // its channel is the agent's name
};

// The address, or what is wrong with the text, in words for the user.
std::variant<RemoteAddress, QString> readRemoteAddress(const QString &text);

// The MQTT topics of agent NAME.
namespace remotetopics {
// Retained: the agent's instance, device and holder; emptied by its will.
QString presence(const QString &name);
// Every agent's presence, for a listing.
QString allPresences();
// From tool CLIENT to the agent, and from the agent to that tool.
QString toAgent(const QString &name, const QString &client);
QString toTool(const QString &name, const QString &client);
// Comes back to CLIENT after the retained presence it subscribed to.
QString sync(const QString &client);
} // namespace remotetopics
