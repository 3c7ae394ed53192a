/*
 * Makes a serial port held by a distant agent look like a local PortBackend, over an MqttLink. The
 * connection's thread runs tap(), which either stores an answer in the Session for a blocked
 * open() or dropPendingOutput(), or queues the message to this object's thread for onWire() or
 * onPresence(). Outgoing messages go through send(), which numbers them. Every end of the port
 * passes through stopLink(), which raises m_sessionNumber so that queued news of an older
 * connection is ignored.
 */
#include "remote/remoteport.h"

#include "remote/agentpresence.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <atomic>
#include <utility>

namespace {

std::atomic<int> clientCount{0};

} // namespace

// What the connection's thread and a waiting call share.
struct RemotePort::Session {
    std::mutex mutex;
    std::condition_variable wake;
    bool up = false;
    std::optional<QString> down;
    bool synced = false;
    QByteArray presence; // as the subscription brought it
    // Set before a request is sent; the next Opened, Refused or Dropped then goes to `reply` and
    // clears it.
    bool awaiting = false;
    std::optional<WireMessage> reply; // to Open or Drop
    bool opened = false;              // presence changes from now on are handed over
    SequenceFilter fromAgent;         // the connection's thread's only

    // `ready` runs with the mutex held and so must not lock it; false means the time ran out.
    template <class Ready> bool waitFor(int ms, Ready ready) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::milliseconds(ms), ready);
    }
};

RemotePort::RemotePort(RemoteAddress address, QObject *parent)
    : PortBackend(parent), m_address(std::move(address)) {
    m_flush.setSingleShot(true);
    // A zero interval fires when control returns to the event loop, so small writes made in one
    // turn go out as one message.
    m_flush.setInterval(0);
    connect(&m_flush, &QTimer::timeout, this, &RemotePort::flushWrites);
    m_ping.setInterval(kPingMs);
    connect(&m_ping, &QTimer::timeout, this, [this] { send(WireKind::Ping); });
    // onWire() restarts this timer, so it fires after kSilenceMs without any message from the
    // agent.
    m_silence.setSingleShot(true);
    m_silence.setInterval(kSilenceMs);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        lose(QStringLiteral("远程串口 %1 的代理程序 %2 秒没有回应，串口已关闭。")
                 .arg(m_address.name)
                 .arg(kSilenceMs / 1000));
    });
}

RemotePort::~RemotePort() {
    close();
}

// Undoes a half-made opening before the error is returned, so the next open() starts afresh.
CommError RemotePort::failOpen(const QString &why, int number) {
    stopLink();
    return CommError{number, QStringLiteral("无法打开远程串口 %1：%2").arg(m_address.name, why)};
}

// Blocks this object's thread in up to three waits: connection, sync, answer to Open. Queued calls
// run after it returns.
std::optional<CommError> RemotePort::open(const LineSettings &settings) {
    if (m_open)
        return commerror::portAlreadyOpen();
    stopLink();
    m_unsentAtLoss.reset();
    // Both count bytes since this opening; the agent's totals are compared with them.
    m_written = m_sent = 0;
    m_departures.clear();
    m_arrivedAtMs.reset();
    m_dsr = false;
    m_hasModemLines = true;
    m_sequence = 0;
    const quint64 number = ++m_sessionNumber;
    auto session = std::make_shared<Session>();
    m_session = session;
    m_clientId = QStringLiteral("radiodemo-tool-%1-%2-%3")
                     .arg(QSysInfo::machineHostName())
                     .arg(QCoreApplication::applicationPid())
                     .arg(clientCount.fetch_add(1));
    MqttLink::Callbacks callbacks;
    callbacks.up = [session] {
        std::lock_guard lock(session->mutex);
        session->up = true;
        session->wake.notify_all();
    };
    // A break is told twice: in the session, for a call that waits, and as a queued call that
    // closes an open port. If open() fails meanwhile, stopLink() has changed the number and the
    // queued call does nothing.
    callbacks.down = [this, session, number](const QString &why) {
        {
            std::lock_guard lock(session->mutex);
            session->down = why;
            session->wake.notify_all();
        }
        QMetaObject::invokeMethod(
            this,
            [this, number, why] {
                if (number == m_sessionNumber)
                    lose(QStringLiteral("与 %1 的连接中断（%2），远程串口 %3 已关闭。")
                             .arg(m_link ? m_link->where() : QString(), why, m_address.name));
            },
            Qt::QueuedConnection);
    };
    callbacks.message = [this, session](const QByteArray &topic, const QByteArray &payload) {
        tap(session, topic, payload);
    };
    m_link = std::make_unique<MqttLink>(m_address.broker, m_clientId, std::move(callbacks));
    // A break closes the port rather than being bridged by a new connection.
    m_link->setRetry(false);
    // If this program vanishes, the broker tells the agent Gone in its place.
    m_link->setWill(remotetopics::toAgent(m_address.name, m_clientId),
                    encodeWireMessage(WireMessage(WireKind::Gone)), false);
    m_link->setSubscriptions({remotetopics::toTool(m_address.name, m_clientId),
                              remotetopics::presence(m_address.name),
                              remotetopics::sync(m_clientId)});
    if (const std::optional<QString> problem = m_link->start())
        return failOpen(*problem);
    const QString where = m_link->where();
    if (!session->waitFor(kConnectWaitMs, [&] { return session->up || session->down; }))
        return failOpen(
            QStringLiteral("%1 在 %2 秒内没有回应连接").arg(where).arg(kConnectWaitMs / 1000));
    if (session->down)
        return failOpen(*session->down);
    // The retained presence comes before this comes back.
    m_link->publish(remotetopics::sync(m_clientId), QByteArray());
    if (!session->waitFor(kReplyWaitMs, [&] { return session->synced || session->down; }))
        return failOpen(QStringLiteral("%1 没有回应").arg(where));
    std::optional<AgentPresence> presence;
    {
        // `awaiting` must be set before Open is sent, or a quick answer would be queued to
        // onWire(), which ignores it.
        std::lock_guard lock(session->mutex);
        presence = decodeAgentPresence(session->presence);
        session->awaiting = true;
    }
    if (!presence)
        // Said as it is, not as a port number with no port behind it: the port is there.
        return failOpen(QStringLiteral("它的代理程序不在线（%1 上没有它）").arg(where));
    // A later presence with another instance means that the agent has restarted and no longer
    // holds the port for this tool.
    m_agentInstance = presence->instance;
    send(WireKind::Open, false, {}, describeLineSettings(settings));
    if (!session->waitFor(kReplyWaitMs, [&] { return session->reply || session->down; }))
        return failOpen(QStringLiteral("代理程序 %1 秒内没有回答").arg(kReplyWaitMs / 1000));
    if (session->down)
        return failOpen(*session->down);
    const WireMessage reply = *session->reply;
    // A refusal carries the agent's own error number and text, which are passed on unchanged.
    if (reply.kind == WireKind::Refused) {
        stopLink();
        return CommError{int(reply.first), reply.text};
    }
    // Local time minus the agent's: 10500 here against 10000 in the reply gives 500. The reply's
    // travel time is included.
    m_agentClockOffsetMs = QDateTime::currentMSecsSinceEpoch() - reply.atMs;
    m_hasModemLines = reply.flag;
    m_dsr = reply.first != 0;
    m_device = reply.text;
    m_open = true;
    m_ping.start();
    m_silence.start();
    return std::nullopt;
}

// Runs on the connection's thread, so it touches the port's own state through queued calls.
void RemotePort::tap(const std::shared_ptr<Session> &session, const QByteArray &topic,
                     const QByteArray &payload) {
    const QString where = QString::fromUtf8(topic);
    if (where == remotetopics::sync(m_clientId)) {
        std::lock_guard lock(session->mutex);
        session->synced = true;
        session->wake.notify_all();
        return;
    }
    if (where == remotetopics::presence(m_address.name)) {
        std::lock_guard lock(session->mutex);
        session->presence = payload;
        // Before Opened, the presence need not name this tool as holder, and onPresence() would
        // take that for a loss; until then it is only stored.
        if (session->opened)
            QMetaObject::invokeMethod(
                this, [this, payload] { onPresence(payload); }, Qt::QueuedConnection);
        return;
    }
    if (where != remotetopics::toTool(m_address.name, m_clientId))
        return;
    std::optional<WireMessage> message = decodeWireMessage(payload);
    // QoS 1 may deliver a message twice; the filter goes by its sequence number.
    if (!message || !session->fromAgent.accept(message->sequence))
        return;
    std::lock_guard lock(session->mutex);
    const bool answer = message->kind == WireKind::Opened || message->kind == WireKind::Refused ||
                        message->kind == WireKind::Dropped;
    if (answer && session->awaiting) {
        session->awaiting = false;
        // Stays true once set, since a later Dropped is an answer too.
        session->opened = session->opened || message->kind == WireKind::Opened;
        session->reply = std::move(message);
        session->wake.notify_all();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, message = std::move(*message)] { onWire(message); }, Qt::QueuedConnection);
}

void RemotePort::send(WireKind kind, bool flag, const QByteArray &bytes, const QString &text) {
    if (!m_link)
        return;
    // Bytes still held back go first, so that a Dtr, Drop or Close does not overtake them. The
    // number is taken after this, so numbers follow the order of publishing. Write is left out
    // because flushWrites() itself calls send().
    if (kind != WireKind::Write)
        flushWrites();
    WireMessage message;
    message.kind = kind;
    message.sequence = ++m_sequence;
    message.flag = flag;
    message.bytes = bytes;
    message.text = text;
    m_link->publish(remotetopics::toAgent(m_address.name, m_clientId), encodeWireMessage(message));
}

void RemotePort::onWire(const WireMessage &message) {
    // Messages queued before the port closed may still arrive here.
    if (!m_open)
        return;
    m_silence.start();
    switch (message.kind) {
    case WireKind::Received:
        m_dsr = message.flag;
        m_arrivedAtMs = localMs(message.atMs);
        emit received(message.bytes, message.flag);
        break;
    case WireKind::Sent:
        reportedGone(message.first, message.atMs);
        break;
    case WireKind::Dsr:
        m_dsr = message.flag;
        emit dsrChanged(message.flag);
        break;
    case WireKind::Notice:
        emit notice(QStringLiteral("远程串口 %1：%2").arg(m_address.name, message.text));
        break;
    // `second` is the total sent and `first` the bytes left unsent. A negative `first` gives way
    // to the own count: 100 written and 60 sent leave 40. This must be set before lose(), which
    // fills it in only when empty.
    case WireKind::Lost:
        reportedGone(message.second, message.atMs);
        m_unsentAtLoss = message.first >= 0 ? message.first : m_written - m_sent;
        lose(QStringLiteral("远程串口 %1：%2").arg(m_address.name, message.text));
        break;
    default:
        break;
    }
}

void RemotePort::onPresence(const QByteArray &payload) {
    if (!m_open)
        return;
    const std::optional<AgentPresence> presence = decodeAgentPresence(payload);
    if (!presence)
        return lose(
            QStringLiteral("远程串口 %1 的代理程序已退出，串口已关闭。").arg(m_address.name));
    if (presence->instance != m_agentInstance)
        return lose(
            QStringLiteral("远程串口 %1 的代理程序已重新启动，串口已关闭。").arg(m_address.name));
    if (presence->holder != m_clientId)
        return lose(
            QStringLiteral("远程串口 %1 的代理程序已放开本程序，串口已关闭。").arg(m_address.name));
}

// Of several causes in a row, the first is reported, as m_open is false afterwards. The link is
// down before lost() is emitted, so a slot finds the port closed.
void RemotePort::lose(const QString &why) {
    if (!m_open)
        return;
    if (!m_unsentAtLoss)
        m_unsentAtLoss = m_written - m_sent; // as the agent reported last
    stopLink();
    emit lost(why);
}

// The byte counts, departures and m_unsentAtLoss are kept, so they can still be read after the
// port has closed.
void RemotePort::stopLink() {
    m_open = false;
    m_flush.stop();
    m_unflushed.clear();
    m_ping.stop();
    m_silence.stop();
    ++m_sessionNumber; // what the old session still hands over is for no one
    // Joins the connection's thread, after which no callback uses this object. The callbacks queue
    // their calls instead of waiting for this thread, so the join does not block on them.
    if (m_link)
        m_link->stop();
    m_link.reset();
    m_session.reset();
}

// The link ends without its will, so Close is what tells the agent; send() puts held-back bytes
// before it.
void RemotePort::close() {
    if (m_open)
        send(WireKind::Close);
    stopLink();
}

void RemotePort::write(const QByteArray &bytes) {
    if (!m_open)
        return;
    m_unflushed += bytes;
    // Counted when accepted, before the bytes are sent, so m_written - m_sent includes those still
    // held back.
    m_written += bytes.size();
    if (m_unflushed.size() >= kWriteChunk)
        flushWrites();
    else if (!m_flush.isActive())
        m_flush.start();
}

void RemotePort::flushWrites() {
    m_flush.stop();
    const QByteArray bytes = std::exchange(m_unflushed, QByteArray());
    // Two and a half chunks go as three messages, the last one half full.
    for (qsizetype at = 0; at < bytes.size(); at += kWriteChunk)
        send(WireKind::Write, false, bytes.mid(at, kWriteChunk));
}

void RemotePort::setDtr(bool raised) {
    if (m_open)
        send(WireKind::Dtr, raised);
}

// Blocks for up to kReplyWaitMs. With 100 written and 60 sent, an answer of 30 dropped and 70 gone
// returns 30 and leaves both counts at 70; with no answer it returns 40 and both stay at 60.
qint64 RemotePort::dropPendingOutput() {
    if (!m_open)
        return 0;
    const std::shared_ptr<Session> session = m_session;
    {
        std::lock_guard lock(session->mutex);
        // An answer left from open() or an earlier drop would end the wait at once.
        session->reply.reset();
        session->awaiting = true;
    }
    send(WireKind::Drop);
    qint64 dropped = m_written - m_sent;
    if (session->waitFor(kReplyWaitMs, [&] { return session->reply || session->down; }) &&
        session->reply) {
        dropped = session->reply->first;
        reportedGone(session->reply->second, session->reply->atMs);
    }
    // Without an answer, what was not reported gone counts as dropped; the loss follows.
    m_written = m_sent;
    return dropped;
}

void RemotePort::reportedGone(qint64 total, qint64 agentMs) {
    // Keeps m_sent from going back or passing m_written: with 10 sent and 50 written, a total of 5
    // becomes 10 and is ignored, and 80 becomes 50.
    total = std::clamp(total, m_sent, m_written);
    if (total == m_sent)
        return;
    m_sent = total;
    m_departures.emplace_back(total, localMs(agentMs));
    // Bounds the list when leftAtMs() is not asked; the oldest report goes first.
    if (m_departures.size() > kDeparturesKept)
        m_departures.pop_front();
}

// Finds the first report whose total exceeds sentBefore. With reports of 10 and 25 bytes,
// sentBefore 10 discards the first and gives the time of the second. Empty means that byte has not
// been reported gone. Discarded reports do not come back, so a later question about an earlier
// byte gets a later time.
std::optional<qint64> RemotePort::leftAtMs(qint64 sentBefore) const {
    // Asked in the order the bytes went: the reports of those before are done with.
    while (!m_departures.empty() && m_departures.front().first <= sentBefore)
        m_departures.pop_front();
    if (m_departures.empty())
        return std::nullopt;
    return m_departures.front().second;
}
