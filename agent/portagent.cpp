/*
 * Passes a tool's requests from the MQTT link to one serial device, and the device's events back
 * to the tool. The link's callbacks are queued to the agent's thread, where onMessage() takes the
 * client from the topic and handle() acts on the message. An accepted Open sets the holder and
 * starts the byte counts anew; a release or a lost device clears the holder. Output is followed by
 * running totals, bytes handed over less bytes still waiting, and the holder is told when that
 * figure grows.
 */
#include "agent/portagent.h"

#include "remote/agentpresence.h"
#include "serial/linesettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <atomic>

PortAgent::PortAgent(QString devicePath, RemoteAddress address, QObject *parent)
    : QObject(parent), m_devicePath(std::move(devicePath)), m_address(std::move(address)),
      m_device(m_devicePath) {
    // Told apart from every other run, and from other agents in the same process.
    static std::atomic<int> agentCount{0};
    m_instance = QStringLiteral("radiodemo-agent-%1-%2-%3-%4")
                     .arg(QSysInfo::machineHostName())
                     .arg(QCoreApplication::applicationPid())
                     .arg(QDateTime::currentMSecsSinceEpoch())
                     .arg(agentCount.fetch_add(1));
    // Runs for the agent's whole life and is not restarted at an opening, so the times sent are
    // milliseconds on one scale and mean something only against each other.
    m_clock.start();
    m_sentCheck.setInterval(kSentCheckMs);
    // The time told for sent bytes is only as fine as the gap between two looks, so the timer must
    // keep its interval closely.
    m_sentCheck.setTimerType(Qt::PreciseTimer);
    connect(&m_sentCheck, &QTimer::timeout, this, &PortAgent::reportSent);
    m_holderSilence.setSingleShot(true);
    m_holderSilence.setInterval(kHolderSilenceMs);
    connect(&m_holderSilence, &QTimer::timeout, this, [this] {
        release(QStringLiteral("%1 秒没有收到它的消息").arg(kHolderSilenceMs / 1000));
    });
    connect(&m_device, &PortBackend::received, this, [this](const QByteArray &bytes, bool dsr) {
        // What went before the bytes is told first, as a local port's output is looked at before
        // an arrival is told.
        const qint64 arrivedMs = nowMs();
        // The arrival's time is already taken, so the look at the output does not add to it.
        reportSent();
        WireMessage message{WireKind::Received};
        message.atMs = arrivedMs;
        message.flag = dsr;
        message.bytes = bytes;
        reply(m_holder, message);
    });
    connect(&m_device, &PortBackend::dsrChanged, this, [this](bool asserted) {
        WireMessage message{WireKind::Dsr};
        message.flag = asserted;
        reply(m_holder, message);
    });
    connect(&m_device, &PortBackend::notice, this, [this](const QString &text) {
        emit logLine(text);
        WireMessage message{WireKind::Notice};
        message.text = text;
        reply(m_holder, message);
    });
    connect(&m_device, &PortBackend::lost, this, [this](const QString &reason) {
        emit logLine(reason);
        WireMessage message{WireKind::Lost};
        message.text = reason;
        // With 100 bytes handed over and 30 unsent, `first` is 30 and `second` is 70. When the
        // device cannot tell, `first` is -1 and `second` counts all 100 as gone.
        message.first = m_device.unsentAtLoss().value_or(-1);
        message.second = m_handed - m_device.unsentAtLoss().value_or(0);
        message.atMs = lookAtOutput(message.second);
        reply(m_holder, message);
        // The same clearing as in release(), but without closing the device or sending Closed, as
        // Lost has told the tool already. The holder is cleared after the reply, which goes
        // nowhere without a client, and before the presence, which must show the device as free.
        m_sentCheck.stop();
        m_holderSilence.stop();
        m_holder.clear();
        publishPresence();
    });
}

PortAgent::~PortAgent() {
    stop();
}

std::optional<QString> PortAgent::start() {
    // Each callback only posts its work, so the state below is changed on this object's thread
    // whichever thread the link calls from.
    MqttLink::Callbacks callbacks;
    callbacks.up = [this] {
        QMetaObject::invokeMethod(this, &PortAgent::onUp, Qt::QueuedConnection);
    };
    callbacks.down = [this](const QString &why) {
        QMetaObject::invokeMethod(
            this, [this, why] { onDown(why); }, Qt::QueuedConnection);
    };
    callbacks.message = [this](const QByteArray &topic, const QByteArray &payload) {
        QMetaObject::invokeMethod(
            this, [this, topic, payload] { onMessage(topic, payload); }, Qt::QueuedConnection);
    };
    callbacks.acknowledged = [this](int mid) {
        QMetaObject::invokeMethod(
            this,
            [this, mid] {
                // Only the latest presence counts; an acknowledgement of an earlier one has
                // another id and changes nothing. Being queued, the comparison also runs after
                // publishPresence() has stored the id, even if the broker answers at once.
                if (mid == m_presentMid)
                    m_presentMid = 0;
            },
            Qt::QueuedConnection);
    };
    m_link = std::make_unique<MqttLink>(m_address.broker, m_instance, std::move(callbacks));
    // Set before the link starts, as MQTT hands the will over when connecting. An empty retained
    // payload removes the presence stored at the broker. The "+" below matches exactly one topic
    // level, the client's name.
    m_link->setWill(remotetopics::presence(m_address.name), QByteArray(), true);
    m_link->setSubscriptions({remotetopics::toAgent(m_address.name, QStringLiteral("+"))});
    if (std::optional<QString> problem = m_link->start()) {
        m_link.reset();
        return problem;
    }
    emit logLine(QStringLiteral("代理 %1（设备 %2）连接 %3")
                     .arg(m_address.name, m_devicePath, m_link->where()));
    return std::nullopt;
}

void PortAgent::stop() {
    if (!m_link)
        return;
    // Comes first because Closed and the new presence still need the link.
    release(QStringLiteral("代理程序退出"));
    // Its presence goes with it: the will, sent as at a loss.
    m_link->stop(true);
    m_link.reset();
    m_up = false;
}

void PortAgent::onUp() {
    m_up = true;
    emit logLine(QStringLiteral("已连上 %1").arg(m_link ? m_link->where() : QString()));
    publishPresence();
}

void PortAgent::onDown(const QString &why) {
    // A queued call can still arrive after stop() has dropped the link.
    if (!m_link)
        return;
    // Tells a loss once: when further attempts fail, the agent is neither up nor held, and nothing
    // is logged.
    if (m_up || !m_holder.isEmpty())
        emit logLine(QStringLiteral("与 %1 的连接中断（%2），正在重连").arg(m_link->where(), why));
    // Cleared before release(), whose presence is then not published; onUp() publishes the current
    // state after the reconnection.
    m_up = false;
    m_presentMid = -1;
    // The tool knows it as a lost device; the device is not left open for no one.
    release(QStringLiteral("与 MQTT 服务器的连接中断"));
}

void PortAgent::onMessage(const QByteArray &topic, const QByteArray &payload) {
    // With an empty client this is the front part common to the topics for this agent; what
    // follows it is the client's name, which may not hold a further level.
    const QString prefix = remotetopics::toAgent(m_address.name, QString());
    const QString where = QString::fromUtf8(topic);
    if (!where.startsWith(prefix))
        return;
    const QString client = where.mid(prefix.size());
    if (client.isEmpty() || client.contains(u'/'))
        return;
    if (std::optional<WireMessage> message = decodeWireMessage(payload))
        handle(client, *message);
}

void PortAgent::handle(const QString &client, const WireMessage &message) {
    // Taken before the holder check, as the sender need not hold the device, and before the
    // sequence filter, which open() resets.
    if (message.kind == WireKind::Open)
        return open(client, message.text);
    if (client != m_holder)
        return; // a tool that does not hold the device has nothing to say but Open
    // A will is laid down when its client connects, so it cannot carry a number that follows the
    // client's later messages; it has to pass before the filter.
    if (message.kind == WireKind::Gone)
        return release(QStringLiteral("它的连接已断开（MQTT 服务器发来它的遗嘱）"));
    if (!m_fromHolder.accept(message.sequence))
        return; // delivered again
    // Any accepted message from the holder, a Ping included, starts the countdown again, so an
    // idle tool keeps the device by pinging.
    m_holderSilence.start();
    switch (message.kind) {
    case WireKind::Write:
        m_device.write(message.bytes);
        m_handed += message.bytes.size();
        // Entries hold running totals, not sizes: writes of 10 and 5 bytes after an opening are
        // kept as 10 and 15.
        m_writes.emplace_back(m_handed, nowMs());
        // Starting a running timer again would put its timeout off, and writes closer together
        // than its interval would then hold back the reports.
        if (!m_sentCheck.isActive())
            m_sentCheck.start();
        break;
    case WireKind::Dtr:
        m_device.setDtr(message.flag);
        break;
    case WireKind::Drop: {
        // What has gone out so far is told as Sent before the rest is dropped. With 100 bytes
        // handed over and 40 dropped, the total becomes 60, so later counts leave out bytes that
        // never reached the line.
        reportSent();
        WireMessage answer{WireKind::Dropped};
        answer.first = m_device.dropPendingOutput();
        m_handed -= answer.first;
        answer.second = sentTotal();
        answer.atMs = lookAtOutput(answer.second);
        m_writes.clear(); // what was not dropped has gone
        m_sentReported = answer.second;
        reply(client, answer);
        break;
    }
    case WireKind::Close:
        release(QStringLiteral("它关闭了串口"));
        break;
    case WireKind::Ping:
        reply(client, WireMessage{WireKind::Pong});
        break;
    default:
        break;
    }
}

void PortAgent::open(const QString &client, const QString &settingsText) {
    if (!m_holder.isEmpty() && client != m_holder) {
        WireMessage refusal{WireKind::Refused};
        const CommError error = commerror::portAlreadyOpen();
        refusal.first = error.number;
        refusal.text = error.description;
        emit logLine(QStringLiteral("拒绝 %1：设备已由 %2 打开").arg(client, m_holder));
        return reply(client, refusal);
    }
    // Closes the device and clears the holder first, so if the new opening fails the device is
    // left free.
    if (client == m_holder)
        release(QStringLiteral("它重新打开串口"));
    std::optional<CommError> error;
    const auto settings = parseLineSettings(settingsText);
    if (const CommError *wrong = std::get_if<CommError>(&settings))
        error = *wrong;
    else
        error = m_device.open(std::get<LineSettings>(settings));
    // Wrong settings and a device that does not open end in the same refusal, and no holder is
    // set.
    if (error) {
        WireMessage refusal{WireKind::Refused};
        refusal.first = error->number;
        refusal.text = error->description;
        emit logLine(
            QStringLiteral("%1 打开 %2 失败：%3").arg(client, m_devicePath, error->description));
        return reply(client, refusal);
    }
    // The kernel raised DTR as the device opened; set so, the device says at once whether it has
    // modem lines, which the tool needs to know from the start (its log's first line says).
    m_device.setDtr(true);
    m_holder = client;
    // Numbers and counts belong to one opening; those left from an earlier one would make new
    // messages look repeated and totals start too high.
    m_fromHolder.reset();
    m_handed = m_sentReported = 0;
    m_writes.clear();
    m_lastLookMs = nowMs();
    m_holderSilence.start();
    emit logLine(QStringLiteral("%1 打开 %2（%3）").arg(client, m_devicePath, settingsText));
    // Before the answer: the tool takes the presence that follows it as a change.
    publishPresence();
    WireMessage answer{WireKind::Opened};
    answer.flag = m_device.hasModemLines();
    answer.first = m_device.dsr() ? 1 : 0;
    answer.text = m_devicePath;
    answer.atMs = nowMs();
    reply(client, answer);
}

void PortAgent::release(const QString &why) {
    if (m_holder.isEmpty())
        return;
    emit logLine(QStringLiteral("关闭 %1，放开 %2：%3").arg(m_devicePath, m_holder, why));
    m_sentCheck.stop();
    m_holderSilence.stop();
    // The device is closed before the tool is told so, and the holder is cleared only after the
    // reply that needs its name.
    m_device.close();
    reply(m_holder, WireMessage{WireKind::Closed});
    m_holder.clear();
    publishPresence();
}

void PortAgent::reply(const QString &client, WireMessage message) {
    if (!m_link || client.isEmpty())
        return;
    // One counter serves every client and is not reset at an opening, so a later message has a
    // higher number than an earlier one.
    message.sequence = ++m_sequence;
    m_link->publish(remotetopics::toTool(m_address.name, client), encodeWireMessage(message));
}

void PortAgent::publishPresence() {
    if (!m_link || !m_up)
        return;
    const int mid =
        m_link->publish(remotetopics::presence(m_address.name),
                        encodeAgentPresence({m_instance, m_devicePath, m_holder}), true);
    // Waits for this id's acknowledgement. A result that is no id becomes -1, because 0 would mean
    // that the broker has the presence.
    m_presentMid = mid > 0 ? mid : -1;
}

void PortAgent::reportSent() {
    if (m_holder.isEmpty() || !m_device.isOpen())
        return;
    const qint64 sent = sentTotal();
    // Has to run before m_sentReported moves on, as it finds the first unreported write by that
    // value.
    const qint64 sinceMs = lookAtOutput(sent);
    if (sent > m_sentReported) {
        m_sentReported = sent;
        WireMessage message{WireKind::Sent};
        message.first = sent;
        message.atMs = sinceMs;
        reply(m_holder, message);
    }
    // Nothing waits any more; the next Write starts the timer again.
    if (sent >= m_handed)
        m_sentCheck.stop();
}

// Suppose 10 bytes were reported, the last look was at 120 ms, and the writes are (10, 100 ms) and
// (15, 130 ms). With 12 now sent, the first entry is removed and the answer is 130: byte 11 was
// not handed over until then. Had the second write come at 110 ms, the answer would be 120.
qint64 PortAgent::lookAtOutput(qint64 sent) {
    // The first byte not reported gone left after the look before, and not before it was handed.
    while (!m_writes.empty() && m_writes.front().first <= m_sentReported)
        m_writes.pop_front();
    qint64 sinceMs = m_lastLookMs;
    if (!m_writes.empty() && sent > m_sentReported)
        sinceMs = std::max(sinceMs, m_writes.front().second);
    m_lastLookMs = nowMs();
    return sinceMs;
}
