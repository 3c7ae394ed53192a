#pragma once

#include "serial/hotplugwatch.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <set>

class MSComm;
class PortRegistry;

// Reopens a port whose device went away once the same device is back, for the ports chosen so.
// The same device: the one with the by-id name the lost one had, else its USB ids with its
// serial number, else (a UART on the board or on PCI, a pseudo-terminal) whatever is at the
// port's path again. It is looked for when the kernel tells of a new tty device, and again
// every half second for ten seconds after such an event (udevd may still be making its links,
// ModemManager may hold it for a moment); nothing runs while no device comes. Where no events
// can be had, it looks every half second for as long as the device is awaited. The port opens
// with the line settings it had, reading one byte at a time as an opening sets it; nothing that
// was dropped with the loss is sent again.
class PortReturn : public QObject {
    Q_OBJECT

public:
    static constexpr int kLookMs = 500;
    static constexpr int kLooksAfterEvent = 20;

    PortReturn(MSComm &comm, PortRegistry &registry,
               HotplugWatch::Factory makeWatch = &HotplugWatch::system, QObject *parent = nullptr);
    ~PortReturn() override;

    // Where the hot-plug events come from while a device is awaited (tests give their own).
    void setWatchFactory(HotplugWatch::Factory makeWatch) { m_makeWatch = std::move(makeWatch); }
    void setReopens(int16_t port, bool reopen);
    bool reopens(int16_t port) const { return m_chosen.count(port) != 0; }
    // The port opened last; 0 before any opening.
    int16_t lastPort() const { return m_lastPort; }
    // A lost device is awaited.
    bool waiting() const { return m_waitingPort != 0; }
    // How often the last port came back since it was opened by hand.
    int returns() const { return m_returns; }
    // The status line's part: "自动重开", "等待设备回来", each with "串口恢复 N 次" once it came
    // back; empty while the last port does not have the choice.
    QString statusText() const;
    // Looks now whether the awaited device is back, and reopens its port if it is.
    void look();
    // No choice, nothing awaited: as a new tool.
    void reset();

signals:
    // What statusText() says may have changed.
    void stateChanged();
    // The port opened again on its device: "串口恢复 COM5 /dev/ttyUSB1 1200,n,8,1：…".
    void returned(const QString &note);

private:
    void onOpened();
    void onLost();
    void onDeviceAdded();
    bool awaitedIsBack();
    void stopWaiting();

    MSComm &m_comm;
    PortRegistry &m_registry;
    HotplugWatch::Factory m_makeWatch;
    std::unique_ptr<HotplugWatch> m_watch; // only while a device is awaited
    std::set<int16_t> m_chosen;
    int16_t m_lastPort = 0;
    int16_t m_waitingPort = 0;
    // What identifies the device of the last opening: "by-id:…" or "serial:…"; empty when it
    // has no lasting name, and then its path stands for it.
    QString m_lastingKey;
    int m_returns = 0;
    bool m_reopening = false;
    int m_looksLeft = 0;
    bool m_lookingAlways = false; // no hot-plug events to wait for
    QTimer m_nextLook;
};
