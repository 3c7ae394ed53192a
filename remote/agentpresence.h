#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What an agent's retained presence message says: which run of the agent it is (a tool that
// opened the port through one run has lost it when another stands there), the device, and the
// tool that has it open (empty: none). An empty message is no agent: its will.
struct AgentPresence {
    QString instance;
    QString device;
    QString holder;

    bool operator==(const AgentPresence &) const = default;
};

QByteArray encodeAgentPresence(const AgentPresence &presence);
std::optional<AgentPresence> decodeAgentPresence(const QByteArray &bytes);
