/*
 * Turns the loss of a chosen port into a wait that ends when the port opens. onLost() records the
 * port and makes a watch; device events and the single-shot timer both lead to look(), which tries
 * the opening. A successful opening comes back through onOpened(), which ends the wait and notes
 * the key by which the device is recognised after the next loss. A nonzero m_waitingPort is what
 * marks the wait, so stopWaiting() clears it together with the watch, the timer and the look
 * budget.
 */
#include "serial/portreturn.h"

#include "serial/commerror.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "serial/shownportname.h"

#include <QFileInfo>

PortReturn::PortReturn(MSComm &comm, PortRegistry &registry, HotplugWatch::Factory makeWatch,
                       QObject *parent)
    : QObject(parent), m_comm(comm), m_registry(registry), m_makeWatch(std::move(makeWatch)) {
    m_nextLook.setSingleShot(true);
    m_nextLook.setInterval(kLookMs);
    connect(&m_nextLook, &QTimer::timeout, this, &PortReturn::look);
    connect(&m_comm, &MSComm::portOpened, this, &PortReturn::onOpened);
    connect(&m_comm, &MSComm::portLost, this, &PortReturn::onLost);
}

PortReturn::~PortReturn() = default;

void PortReturn::setReopens(int16_t port, bool reopen) {
    if (reopen)
        m_chosen.insert(port);
    else
        m_chosen.erase(port);
    // Dropping the choice for some other port leaves the current wait running.
    if (!reopen && port == m_waitingPort)
        stopWaiting();
    emit stateChanged();
}

QString PortReturn::statusText() const {
    if (m_lastPort == 0 || !reopens(m_lastPort))
        return {};
    QString text = waiting() ? QStringLiteral("等待设备回来") : QStringLiteral("自动重开");
    if (m_returns > 0)
        text += QStringLiteral(" · 串口恢复 %1 次").arg(m_returns);
    return text;
}

void PortReturn::reset() {
    stopWaiting();
    m_chosen.clear();
    m_lastPort = 0;
    m_returns = 0;
    m_lastingKey.clear();
    emit stateChanged();
}

void PortReturn::onOpened() {
    // Any opening ends the wait: the user may have opened another port meanwhile.
    stopWaiting();
    // m_reopening is set only while look() opens the port, so any other opening restarts the
    // count.
    if (!m_reopening)
        m_returns = 0;
    m_lastPort = m_comm.CommPort();
    // Known now, while the device is there: once it has gone, sysfs no longer tells.
    m_lastingKey.clear();
    if (const std::optional<SerialDevice> device = m_registry.deviceOf(m_lastPort)) {
        // keys() puts the most lasting key first; a USB port or path in first place leaves
        // m_lastingKey empty, and awaitedIsBack() then goes by the path.
        const QString key = device->keys().value(0);
        if (key.startsWith(QLatin1String("by-id:")) || key.startsWith(QLatin1String("serial:")))
            m_lastingKey = key;
    }
    emit stateChanged();
}

void PortReturn::onLost() {
    const int16_t port = m_comm.CommPort();
    if (!reopens(port))
        return;
    m_waitingPort = port;
    m_watch = m_makeWatch();
    connect(m_watch.get(), &HotplugWatch::deviceAdded, this, &PortReturn::onDeviceAdded);
    // With events to hear, the timer stays idle until onDeviceAdded() runs.
    m_lookingAlways = !m_watch->hears();
    if (m_lookingAlways)
        m_nextLook.start();
    emit stateChanged();
}

void PortReturn::onDeviceAdded() {
    // One event gives up to 21 looks: this one at once, then 20 by timer. A further event refills
    // the budget.
    m_looksLeft = kLooksAfterEvent;
    look();
}

bool PortReturn::awaitedIsBack() {
    const QString target = m_registry.targetOf(m_waitingPort);
    if (target.isEmpty())
        return false;
    if (m_lastingKey.isEmpty())
        return QFileInfo::exists(target);
    const std::optional<SerialDevice> device = m_registry.deviceOf(m_waitingPort);
    return device && device->keys().contains(m_lastingKey);
}

void PortReturn::look() {
    if (!waiting())
        return;
    // Another port chosen, or opened, since the loss: nothing to wait for any more.
    if (m_comm.PortOpen() || m_comm.CommPort() != m_waitingPort) {
        stopWaiting();
        emit stateChanged();
        return;
    }
    // Copied because onOpened() zeroes m_waitingPort during the opening, and the note below still
    // needs the number.
    const int16_t port = m_waitingPort;
    bool opened = false;
    if (awaitedIsBack()) {
        try {
            m_comm.setRThreshold(1);
            m_comm.setInputLen(1);
            m_reopening = true;
            m_comm.setPortOpen(true);
            opened = true;
        } catch (const CommError &) {
            // Held for a moment (ModemManager probing it) or not yet ours to open: look again.
        }
        // Cleared after a failed try too, else a later opening by hand would keep the old count.
        m_reopening = false;
    }
    if (!opened) {
        if (m_lookingAlways) {
            m_nextLook.start();
        } else if (m_looksLeft > 0) {
            --m_looksLeft;
            m_nextLook.start();
        }
        return;
    }
    ++m_returns;
    const QString device = m_comm.backend() ? shownportname(m_comm.backend()->name()) : QString();
    emit stateChanged();
    // The two-argument arg() fills both places in one pass, so a "%3" inside the device name stays
    // as it is.
    emit returned(QStringLiteral("串口恢复 COM%1 %2 %3：设备回来了，按原来的设置重新打开")
                      .arg(port)
                      .arg(device, describeLineSettings(m_comm.lineSettings())));
}

void PortReturn::stopWaiting() {
    m_waitingPort = 0;
    // The port may reopen from within the watch's own signal: it goes once that has returned.
    if (m_watch) {
        m_watch->disconnect(this);
        m_watch.release()->deleteLater();
    }
    m_nextLook.stop();
    m_looksLeft = 0;
    m_lookingAlways = false;
}
