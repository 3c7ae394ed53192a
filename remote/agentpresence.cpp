/*
 * Writes a presence as UTF-8 lines of key=value and reads it back, whatever the order of the
 * lines.
 */
#include "remote/agentpresence.h"

#include <QList>

QByteArray encodeAgentPresence(const AgentPresence &presence) {
    return "instance=" + presence.instance.toUtf8() + "\ndevice=" + presence.device.toUtf8() +
           "\nholder=" + presence.holder.toUtf8() + '\n';
}

std::optional<AgentPresence> decodeAgentPresence(const QByteArray &bytes) {
    AgentPresence presence;
    bool instance = false;
    for (const QByteArray &line : bytes.split('\n')) {
        // The first '=' parts key from value, so "device=a=b" gives "a=b"; lines without one and
        // unknown keys are passed over.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (key == "instance") {
            presence.instance = value;
            instance = !value.isEmpty();
        } else if (key == "device") {
            presence.device = value;
        } else if (key == "holder") {
            presence.holder = value;
        }
    }
    // Without a non-empty instance, as in an empty message, there is no agent.
    if (!instance)
        return std::nullopt;
    return presence;
}
