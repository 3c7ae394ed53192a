/*
 * Asks a broker for the agents' retained presences in one blocking call. A temporary MqttLink runs
 * its callbacks on its own thread, where they fill a Heard under its mutex and wake the caller.
 * The caller waits first for the connection, then publishes a sync message to itself. Its return
 * marks the end of the retained presences, and the collected map becomes the list.
 */
#include "remote/agentlist.h"

#include "remote/agentpresence.h"
#include "remote/mqttlink.h"
#include "remote/remoteaddress.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

struct Heard {
    std::mutex mutex;
    std::condition_variable wake;
    bool up = false;
    bool synced = false;
    std::optional<QString> down;
    std::map<QString, AgentPresence> agents;
};

// "radiodemo/port/NAME/presence": NAME.
QString agentOf(const QString &topic) {
    // "radiodemo/port/lab/presence" splits into four parts and gives "lab"; a topic with another
    // number of levels gives an empty name, which the message callback ignores.
    const QStringList parts = topic.split(u'/');
    return parts.size() == 4 ? parts[2] : QString();
}

} // namespace

std::variant<QList<ListedAgent>, QString> listAgents(const AirOptions &broker, int waitMs) {
    auto heard = std::make_shared<Heard>();
    // The count keeps the ids of two listings in one process apart: a broker ends the older of two
    // connections that use the same id.
    static std::atomic<int> listCount{0};
    const QString client = QStringLiteral("radiodemo-list-%1-%2-%3")
                               .arg(QSysInfo::machineHostName())
                               .arg(QCoreApplication::applicationPid())
                               .arg(listCount.fetch_add(1));
    MqttLink::Callbacks callbacks;
    callbacks.up = [heard] {
        std::lock_guard lock(heard->mutex);
        heard->up = true;
        heard->wake.notify_all();
    };
    callbacks.down = [heard](const QString &why) {
        std::lock_guard lock(heard->mutex);
        heard->down = why;
        heard->wake.notify_all();
    };
    callbacks.message = [heard, client](const QByteArray &topic, const QByteArray &payload) {
        std::lock_guard lock(heard->mutex);
        const QString where = QString::fromUtf8(topic);
        if (where == remotetopics::sync(client)) {
            heard->synced = true;
            heard->wake.notify_all();
        } else if (const QString name = agentOf(where); !name.isEmpty()) {
            // An empty payload, as an agent's will leaves it, does not decode and takes the agent
            // out of the map again.
            if (std::optional<AgentPresence> presence = decodeAgentPresence(payload))
                heard->agents[name] = *presence;
            else
                heard->agents.erase(name);
        }
    };
    MqttLink link(broker, client, std::move(callbacks));
    link.setRetry(false);
    link.setSubscriptions({remotetopics::allPresences(), remotetopics::sync(client)});
    if (std::optional<QString> problem = link.start())
        return *problem;
    // Each of the two waits gets the full waitMs, so with 5000 the call can take about 10 s.
    const auto waitFor = [&](auto ready) {
        std::unique_lock lock(heard->mutex);
        return heard->wake.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
    };
    if (!waitFor([&] { return heard->up || heard->down; }))
        return QStringLiteral("%1 在 %2 秒内没有回应").arg(link.where()).arg(waitMs / 1000);
    if (heard->down)
        return *heard->down;
    // The retained presences come before this comes back.
    link.publish(remotetopics::sync(client), QByteArray());
    if (!waitFor([&] { return heard->synced || heard->down; }))
        return QStringLiteral("%1 没有回应").arg(link.where());
    link.stop();
    QList<ListedAgent> agents;
    std::lock_guard lock(heard->mutex);
    for (const auto &[name, presence] : heard->agents)
        agents.append({name, presence.device, presence.holder});
    return agents;
}
