#include "serial/hotplugwatch.h"

#include <QSocketNotifier>
#include <libudev.h>
#include <unistd.h>

namespace {

// A udev monitor on the tty subsystem, read when its socket has an event: nothing runs while
// no device comes or goes.
class UdevWatch : public HotplugWatch {
public:
    UdevWatch() : m_udev(udev_new()) {
        if (!m_udev)
            return;
        // With udevd running its events come once the rules have run, the by-id links made;
        // without it (a bare system, a container) the kernel's own events are all there is.
        const char *source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
        m_monitor = udev_monitor_new_from_netlink(m_udev, source);
        if (!m_monitor)
            return;
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr);
        if (udev_monitor_enable_receiving(m_monitor) < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor),
                                                       QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    ~UdevWatch() override {
        m_notifier.reset();
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
    }
    bool hears() const override { return m_notifier != nullptr; }
    UdevWatch(const UdevWatch &) = delete;
    UdevWatch &operator=(const UdevWatch &) = delete;

private:
    void readEvents() {
        // The socket does not block: read until it is empty.
        while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
            const char *action = udev_device_get_action(device);
            const char *node = udev_device_get_devnode(device);
            const bool added = action && (qstrcmp(action, "add") == 0);
            const QString path = node ? QString::fromLocal8Bit(node) : QString();
            udev_device_unref(device);
            if (added)
                emit deviceAdded(path);
        }
    }

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

std::unique_ptr<HotplugWatch> HotplugWatch::system() {
    return std::make_unique<UdevWatch>();
}
