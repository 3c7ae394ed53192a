/*
 * Puts a module on a named channel over a local socket, where one module serves and the others
 * connect to it. connectOrServe() first tries to connect and starts a server if nobody answers; a
 * connecting module sends Join and becomes a member on Welcome. The server relays a member's
 * bursts to the other members and hears them itself. When the server goes, its members run
 * connectOrServe() again with the addresses they hold. Failures end in goAlone(). Signal handlers
 * may leave the channel, so the read loops check for that after emitting.
 */
#include "sim/airchannel.h"

#include "sim/channelplace.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <algorithm>
#include <set>
#include <utility>

AirChannel::AirChannel(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {
    m_welcomeTimer.setSingleShot(true);
    connect(&m_welcomeTimer, &QTimer::timeout, this,
            [this] { goAlone(QStringLiteral("提供信道的程序没有回应")); });
}

AirChannel::~AirChannel() {
    closeConnections();
}

void AirChannel::join(std::optional<uint16_t> identity, std::optional<uint16_t> destination) {
    leave();
    m_wantIdentity = identity;
    m_wantDestination = destination;
    // Forgetting the old addresses makes connectOrServe() ask for the ones wanted now, and makes
    // setAddresses() emit joined() even if the same ones come back.
    m_addresses.reset();
    connectOrServe();
}

void AirChannel::leave() {
    closeConnections();
    m_state = State::Off;
}

void AirChannel::closeConnections() {
    m_welcomeTimer.stop();
    // The server first, so that a module taking over finds no one at the path.
    if (m_server) {
        m_server->close(); // removes the socket file
        delete m_server;
        m_server = nullptr;
    }
    if (m_socket) {
        // Disconnected before abort(), so that closing on purpose does not call serverGone().
        // deleteLater() is needed because this may run inside a signal of the same socket.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Half a message left from the old connection would garble the first one of the next.
    m_serverReader = AirMessageReader();
    for (Member &member : m_members) {
        member.socket->disconnect(this);
        member.socket->abort();
        member.socket->deleteLater();
    }
    m_members.clear();
}

void AirChannel::setAddresses(const addressbook::Addresses &addresses) {
    // Compared before the store: no addresses yet differs from any addresses, so the first ones
    // are announced, while a rejoin that brings the same ones is silent.
    const bool changed = m_addresses != addresses;
    m_addresses = addresses;
    if (changed)
        emit joined(addresses);
}

// Under the channel's lock, so that of several modules that find no server only one starts one.
void AirChannel::connectOrServe() {
    const ChannelPlace place = channelPlace(m_name);
    if (!place.note.isEmpty() && !m_noted) {
        m_noted = true;
        emit note(place.note);
    }
    if (place.socketPath.isEmpty())
        return goAlone(place.problem);
    // Held until the function returns, so it covers the connection attempt, the removal of the old
    // socket and listen(). Without it a module whose attempt failed could remove the socket
    // another had just begun to serve on. With an empty lock path no lock is taken.
    QLockFile lock(place.lockPath);
    if (!place.lockPath.isEmpty() && !lock.tryLock(kLockWaitMs))
        return goAlone(QStringLiteral("拿不到信道的锁 %1").arg(place.lockPath));

    // The addresses it has already it keeps, on the channel of whoever serves it now.
    const std::optional<uint16_t> identity =
        m_addresses ? std::optional(m_addresses->identity) : m_wantIdentity;
    const std::optional<uint16_t> destination =
        m_addresses ? std::optional(m_addresses->destination) : m_wantDestination;

    m_socket = new QLocalSocket(this);
    m_socket->connectToServer(place.socketPath);
    // Blocks the event loop for up to a second.
    if (m_socket->waitForConnected(1000)) {
        connect(m_socket, &QLocalSocket::readyRead, this, &AirChannel::readFromServer);
        // Queued, and only for the connection it was made for: the handler closes the socket.
        connect(
            m_socket, &QLocalSocket::disconnected, this,
            [this, socket = QPointer(m_socket)] {
                if (socket && socket == m_socket)
                    serverGone();
            },
            Qt::QueuedConnection);
        m_state = State::Joining;
        AirMessage join;
        join.kind = AirMessage::Join;
        join.identity = identity;
        join.destination = destination;
        m_socket->write(encodeAirMessage(join));
        // Being connected does not prove that the other end answers; if no Welcome comes in time,
        // the timer's handler goes alone.
        m_welcomeTimer.start(kWelcomeWaitMs);
        return;
    }
    delete m_socket;
    m_socket = nullptr;

    // Nobody serves: what is left at the path is the socket of a tool that has gone.
    QLocalServer::removeServer(place.socketPath);
    m_server = new QLocalServer(this);
    if (!m_server->listen(place.socketPath)) {
        const QString why = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return goAlone(why);
    }
    connect(m_server, &QLocalServer::newConnection, this, &AirChannel::acceptMembers);
    m_state = State::Serving;
    // No members yet, so nothing is taken: a module that asks for nothing gets identity 1234 and
    // destination 5678.
    setAddresses(addressbook::choose(identity, destination, {}));
}

void AirChannel::goAlone(const QString &why) {
    closeConnections();
    m_state = State::Alone;
    // Addresses held from an earlier connection stay valid while alone. Otherwise the module
    // chooses its own here, so joined() comes before lost(). Nothing here tries the channel again;
    // that takes a new join().
    if (!m_addresses)
        setAddresses(addressbook::choose(m_wantIdentity, m_wantDestination, {}));
    emit lost(why);
}

void AirChannel::send(const AirMessage &burst) {
    const QByteArray bytes = encodeAirMessage(burst);
    if (m_state == State::Joining || m_state == State::Member) {
        // A burst written while still Joining follows the Join in the same stream, so the server
        // has given this member its identity before it reads the burst.
        if (m_socket->state() == QLocalSocket::ConnectedState)
            m_socket->write(bytes); // else the server has just gone: lost with it
    } else if (m_state == State::Serving) {
        // A connection without an identity has not sent its Join yet and gets no bursts, so
        // Welcome is the first message it reads.
        for (Member &member : m_members)
            if (member.identity)
                member.socket->write(bytes);
    }
}

void AirChannel::readFromServer() {
    m_serverReader.feed(m_socket->readAll());
    while (std::optional<AirMessage> message = m_serverReader.next()) {
        if (message->kind == AirMessage::Welcome && message->identity && message->destination) {
            m_welcomeTimer.stop();
            m_state = State::Member;
            setAddresses({*message->identity, *message->destination});
        } else if (message->kind == AirMessage::Burst && m_state == State::Member) {
            emit heard(*message);
        }
        if (!m_socket)
            return; // a handler left the channel
    }
    // Checked after the loop, so that whole messages ahead of the unreadable bytes still count.
    if (m_serverReader.broken())
        goAlone(QStringLiteral("提供信道的程序发来无法识别的数据"));
}

// The serving module has gone: the first of those left to get the lock serves.
void AirChannel::serverGone() {
    if (m_state != State::Joining && m_state != State::Member)
        return;
    // m_addresses survives this, so the module asks the next server for the addresses it had, or
    // keeps them if it serves itself.
    closeConnections();
    connectOrServe();
}

void AirChannel::acceptMembers() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // A pending connection is a child of the server. Without the new parent,
        // closeConnections() would destroy the members' sockets with the server and then use them.
        socket->setParent(this);
        m_members.push_back({socket, {}, std::nullopt});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFromMember(socket); });
        connect(
            socket, &QLocalSocket::disconnected, this,
            [this, guard = QPointer(socket)] {
                if (guard)
                    dropMember(guard);
            },
            Qt::QueuedConnection);
    }
}

void AirChannel::readFromMember(QLocalSocket *socket) {
    auto member = std::find_if(m_members.begin(), m_members.end(),
                               [socket](const Member &m) { return m.socket == socket; });
    if (member == m_members.end())
        return;
    member->reader.feed(socket->readAll());
    while (std::optional<AirMessage> message = member->reader.next()) {
        // Only the first Join counts; a later one is ignored, as is a burst sent before it.
        if (message->kind == AirMessage::Join && !member->identity) {
            welcome(*member, *message);
        } else if (message->kind == AirMessage::Burst && member->identity) {
            const QByteArray bytes = encodeAirMessage(*message);
            for (Member &other : m_members)
                if (other.socket != socket && other.identity)
                    other.socket->write(bytes);
            emit heard(*message);
            // Leaving clears m_members, after which `member` points at nothing and must not be
            // used again.
            if (m_state != State::Serving)
                return; // a handler left the channel
        }
    }
    if (member->reader.broken())
        dropMember(socket);
}

// Gives a new member its addresses. With the server at 1234, the first member that asks for
// nothing gets 5678 and addresses 1234; the next gets 1235 and addresses 5679.
void AirChannel::welcome(Member &member, const AirMessage &join) {
    std::set<uint16_t> taken;
    if (m_addresses)
        taken.insert(m_addresses->identity);
    for (const Member &other : m_members)
        if (other.identity)
            taken.insert(*other.identity);
    const addressbook::Addresses given =
        addressbook::choose(join.identity, join.destination, taken);
    member.identity = given.identity;
    AirMessage reply;
    reply.kind = AirMessage::Welcome;
    reply.identity = given.identity;
    reply.destination = given.destination;
    member.socket->write(encodeAirMessage(reply));
}

void AirChannel::dropMember(QLocalSocket *socket) {
    // Looked up again because both a broken stream and the queued disconnect lead here; whichever
    // comes second finds no entry and does nothing.
    auto member = std::find_if(m_members.begin(), m_members.end(),
                               [socket](const Member &m) { return m.socket == socket; });
    if (member == m_members.end())
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_members.erase(member);
}
