/*
 * Carries bursts between modules as D-Bus signals and keeps the module usable while the bus is
 * away. Joining runs in steps: connectBus opens the connection on a thread of its own, connected
 * subscribes to the signals, and claim asks for an address before joined() is emitted. A failure
 * on the way ends in goAlone, which gives the module addresses if it has none and starts the timer
 * that leads back to connectBus. Each new attempt passes through disconnectBus, which makes late
 * results of the one before it recognisable, so that they are dropped.
 */
#include "sim/sessionbuschannel.h"

#include "sim/burstcheck.h"
#include "sim/busowner.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <algorithm>
#include <mutex>
#include <thread>

namespace {

constexpr uint kDoNotQueue = 4; // RequestName: fail rather than wait for the name
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
// Has to agree with the types that send() streams, in the same order; onBurst compares against it
// before it reads arguments by position.
const QString kBurstSignature = QStringLiteral("sqqayuxuay");
const QString kDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/DBus");

// Shared by all channels of the process, so each attempt gets a connection name of its own. Qt
// would hand back an existing connection for a name already in use.
QAtomicInt connectionCount;

} // namespace

// A connection being made on its thread. Once the channel has left, or gone, the thread ends the
// connection it made instead of handing it over.
struct SessionBusChannel::Connecting {
    // Held by the worker while it checks `abandoned` and posts its result, and by the channel
    // while it sets the flag. The channel therefore cannot be destroyed between the worker's check
    // and its post.
    std::mutex mutex;
    bool abandoned = false;
};

SessionBusChannel::SessionBusChannel(QString name, QObject *parent)
    : AirChannel(parent), m_name(std::move(name)) {
    // The bus daemon gone, the module is alone: it says so at once, not at its next burst.
    connect(&m_watch, &QTimer::timeout, this, [this] {
        if (!m_connectionName.isEmpty() && !QDBusConnection(m_connectionName).isConnected())
            goAlone(QStringLiteral("与会话总线的连接断了"));
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SessionBusChannel::connectBus);
}

SessionBusChannel::~SessionBusChannel() {
    leave();
}

QString SessionBusChannel::identityName(uint16_t identity) const {
    // A bus name's elements may hold '-' and '_' but not begin with a digit.
    const QString hex = QStringLiteral("%1").arg(identity, 4, 16, QLatin1Char('0')).toUpper();
    // For channel 7 and identity 0x1A this gives org.radiodemo.Air.C7.M001A; the letters C and M
    // keep the elements from beginning with a digit.
    return QStringLiteral("org.radiodemo.Air.C%1.M%2").arg(m_name, hex);
}

// Forgets what an earlier join left. With m_identity still set, connected() would claim the old
// address instead of the one wanted now.
void SessionBusChannel::join(std::optional<uint16_t> identity,
                             std::optional<uint16_t> destination) {
    leave();
    m_alone = false;
    m_joined = false;
    m_down = false;
    m_identity.reset();
    m_lostBursts = m_lostBytes = 0;
    m_retryMs = kFirstRetryMs;
    m_wantIdentity = identity;
    m_wantDestination = destination;
    connectBus();
}

void SessionBusChannel::connectBus() {
    disconnectBus();
    const QString connectionName = QStringLiteral("radiodemo-air-%1-%2")
                                       .arg(m_name)
                                       .arg(connectionCount.fetchAndAddRelaxed(1));
    const std::variant<OwnBus, QString> own = ownSessionBus();
    if (const QString *problem = std::get_if<QString>(&own))
        return goAlone(QStringLiteral("没有可用的会话总线：%1").arg(*problem));
    auto connecting = std::make_shared<Connecting>();
    m_connecting = connecting;
    // Connecting to the bus can block, so it is kept off the channel's thread. The detached thread
    // may outlive the channel: it shares ownership of `connecting` and uses `this` only under the
    // lock, after seeing that it was not abandoned.
    std::thread([this, connecting, connectionName, address = std::get<OwnBus>(own).address] {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        const QString problem = bus.isConnected() ? QString() : bus.lastError().message();
        const std::lock_guard lock(connecting->mutex);
        if (connecting->abandoned)
            return QDBusConnection::disconnectFromBus(connectionName);
        QMetaObject::invokeMethod(
            this,
            [this, connecting, connectionName, problem] {
                // The channel may have left or begun another attempt after this call was queued.
                // m_connecting is then null or another object, and the connection is closed
                // unused.
                if (connecting != m_connecting)
                    return QDBusConnection::disconnectFromBus(connectionName);
                m_connecting.reset();
                connected(connectionName, problem);
            },
            Qt::QueuedConnection);
    }).detach();
}

void SessionBusChannel::connected(const QString &connectionName, const QString &problem) {
    if (!problem.isEmpty() || !QDBusConnection(connectionName).isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        return goAlone(QStringLiteral("连不上会话总线：%1").arg(problem));
    }
    m_connectionName = connectionName;
    QDBusConnection bus(m_connectionName);
    // The channel's name is matched as the first argument, so the daemon sends on only this
    // channel's bursts. Subscribing comes before claiming an address, so the module can already
    // hear when that claim is answered.
    if (!bus.connect(QString(), QLatin1String(kPath), QLatin1String(kInterface),
                     QStringLiteral("Burst"), {m_name}, QString(), this,
                     SLOT(onBurst(QDBusMessage))))
        return goAlone(
            QStringLiteral("会话总线不接受信道的订阅：%1").arg(bus.lastError().message()));
    // A connection that goes is a sender gone: what the link keeps of it is forgotten.
    bus.connect(kDaemon, kDaemonPath, kDaemon, QStringLiteral("NameOwnerChanged"), this,
                SLOT(onNameOwnerChanged(QString, QString, QString)));
    m_candidate = 0;
    m_watch.start(kWatchMs);
    if (m_identity) // back after a break, with the addresses it had
        claim(*m_identity, true);
    else if (m_wantIdentity)
        claim(*m_wantIdentity, true);
    else
        claim(addressbook::pairIdentity(0), false);
}

// Asks the bus for the name of `identity`. One that was asked for is the module's whether or not
// another module holds the name; a pair identity whose name is held, it leaves for the next.
void SessionBusChannel::claim(uint16_t identity, bool asked) {
    // The call is asynchronous; the answer is handled in the lambda below, which may call claim
    // again for the next pair identity.
    QDBusConnection bus(m_connectionName);
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << identityName(identity) << kDoNotQueue;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, identity, asked, generation = m_generation] {
            watcher->deleteLater();
            // The generation was copied when the name was requested. If disconnectBus has run
            // since, the answer belongs to an earlier connection and must not change the present
            // state.
            if (generation != m_generation || m_connectionName.isEmpty())
                return;
            const QDBusPendingReply<uint> reply = *watcher;
            // An error matters only for a pair identity; an identity that was asked for is kept
            // even then.
            if (reply.isError() && !asked)
                return goAlone(QStringLiteral("会话总线不给地址：%1").arg(reply.error().message()));
            const bool mine =
                asked || reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner;
            // If the name for pair identity 0 is held, 1 is asked for, and so on. When the last
            // one is held too, the module goes on with that one.
            if (!mine && ++m_candidate < addressbook::kPairIdentities)
                return claim(addressbook::pairIdentity(m_candidate), false);
            m_alone = false;
            m_retryMs = kFirstRetryMs;
            // After a break m_identity is still set and joined() is not repeated. If the module
            // went alone before it ever got an identity, joined() is emitted a second time, now
            // with the address claimed on the bus.
            if (!m_joined || !m_identity) {
                m_joined = true;
                m_identity = identity;
                emit joined(addressbook::choose(identity, m_wantDestination, {}));
            }
            if (m_down) {
                m_down = false;
                const QString lostText =
                    m_lostBursts == 0
                        ? QStringLiteral("中断期间本模块没有发出数据")
                        : QStringLiteral("中断期间本模块发出的 %1 个数据包（%2 字节）没有模块收到")
                              .arg(m_lostBursts)
                              .arg(m_lostBytes);
                // Cleared once reported, so that the next outage does not count these bursts
                // again.
                m_lostBursts = m_lostBytes = 0;
                emit back(QStringLiteral("重新连上会话总线，%1").arg(lostText));
            }
        });
}

void SessionBusChannel::leave() {
    // disconnectBus leaves this timer alone; if it kept running, the module would rejoin by itself
    // after leaving.
    m_retry.stop();
    disconnectBus();
}

void SessionBusChannel::disconnectBus() {
    // Makes answers to name requests still under way out of date.
    ++m_generation;
    m_watch.stop();
    if (m_connecting) {
        // Waits for a worker that is just posting its result. Afterwards the worker either sees
        // the flag and closes its connection, or its post no longer matches m_connecting.
        const std::lock_guard lock(m_connecting->mutex);
        m_connecting->abandoned = true;
    }
    m_connecting.reset();
    if (m_connectionName.isEmpty())
        return;
    QDBusConnection bus(m_connectionName);
    bus.disconnect(QString(), QLatin1String(kPath), QLatin1String(kInterface),
                   QStringLiteral("Burst"), {m_name}, QString(), this, SLOT(onBurst(QDBusMessage)));
    bus.disconnect(kDaemon, kDaemonPath, kDaemon, QStringLiteral("NameOwnerChanged"), this,
                   SLOT(onNameOwnerChanged(QString, QString, QString)));
    // Gives the names back with the connection.
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_connectionName.clear();
}

// Told once an outage; it tries again, later each time.
void SessionBusChannel::goAlone(const QString &why) {
    disconnectBus();
    m_alone = true;
    if (!m_joined) { // else it keeps the addresses it has
        m_joined = true;
        emit joined(addressbook::choose(m_wantIdentity, m_wantDestination, {}));
    }
    // Successive failures wait 500, 1000, 2000 ... 16000, then 30000 ms; a completed claim or a
    // new join() goes back to 500.
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kLastRetryMs);
    if (m_down)
        return;
    m_down = true;
    emit lost(
        QStringLiteral("%1：本模块独自工作，其间发出的数据没有模块收到；稍后重新连接").arg(why));
}

void SessionBusChannel::send(const AirMessage &burst) {
    const auto lostOne = [&] {
        ++m_lostBursts;
        m_lostBytes += burst.payload.size();
    };
    if (m_connectionName.isEmpty())
        return lostOne();
    QDBusConnection bus(m_connectionName);
    if (!bus.isConnected()) {
        goAlone(QStringLiteral("与会话总线的连接断了"));
        return lostOne();
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("Burst"));
    // The casts fix the D-Bus types. A plain int in place of a quint16 would change the signature,
    // and receivers would ignore the burst.
    signal << m_name << QVariant::fromValue(quint16(burst.identity))
           << QVariant::fromValue(quint16(burst.destination)) << burst.frequency
           << quint32(burst.baud) << qint64(burst.sentUs) << quint32(burst.delayMs)
           << burst.payload;
    // Success means that the signal was queued for the bus, not that a module heard it.
    if (!bus.send(signal))
        lostOne();
}

void SessionBusChannel::onBurst(const QDBusMessage &message) {
    // The matching signature also ensures that the eight arguments read below are there.
    if (m_connectionName.isEmpty() || message.signature() != kBurstSignature)
        return;
    // The daemon returns a signal to its sender too when the sender's own subscription matches it.
    if (message.service() == QDBusConnection(m_connectionName).baseService())
        return; // its own
    const QList<QVariant> args = message.arguments();
    if (args.at(0).toString() != m_name)
        return;
    // The size first: a signal larger than any burst is not copied on.
    if (const qsizetype bytes = args.at(7).toByteArray().size(); bytes > burstcheck::maxPayload()) {
        emit refused(QStringLiteral("%1 字节的数据大于任何数据包").arg(bytes));
        return;
    }
    AirMessage burst;
    // The sender's unique name is filled in by the bus daemon, not by the sender, and it is the
    // same name that peerLeft() gives when that connection goes.
    burst.peer = message.service();
    burst.identity = static_cast<uint16_t>(args.at(1).toUInt());
    burst.destination = static_cast<uint16_t>(args.at(2).toUInt());
    burst.frequency = args.at(3).toByteArray();
    burst.baud = args.at(4).toUInt();
    burst.sentUs = args.at(5).toLongLong();
    burst.delayMs = args.at(6).toUInt();
    burst.payload = args.at(7).toByteArray();
    emit heard(burst); // the radio link checks what it claims
}

void SessionBusChannel::onNameOwnerChanged(const QString &name, const QString &,
                                           const QString &newOwner) {
    // Unique connection names begin with a colon. The address names from identityName change
    // owners as well and are passed over here; an empty new owner means that the connection is
    // gone.
    if (name.startsWith(u':') && newOwner.isEmpty())
        emit peerLeft(name, false); // a bus connection's name is never used again
}
