#pragma once

#include "serial/hotplugwatch.h"

#include <QPointer>
#include <QString>
#include <memory>

// Hot-plug events a test tells of, where the kernel would (a pseudo-terminal comes with none):
// the watches made through factory(), and an add() that each of them tells as a new tty device.
// A deaf one stands for a system where no monitor could be had: it hears nothing, ever.
class ScriptedHotplug {
    class DeafWatch : public HotplugWatch {
    public:
        bool hears() const override { return false; }
    };

public:
    void setDeaf(bool deaf) { m_deaf = deaf; }
    HotplugWatch::Factory factory() {
        return [this] {
            std::unique_ptr<HotplugWatch> watch =
                m_deaf ? std::make_unique<DeafWatch>() : std::make_unique<HotplugWatch>();
            m_watch = watch.get();
            ++m_made;
            return watch;
        };
    }
    // Whether a watch is up now: a device is awaited.
    bool watching() const { return !m_watch.isNull(); }
    int made() const { return m_made; }
    void add(const QString &node) {
        if (m_watch)
            emit m_watch->deviceAdded(node);
    }

private:
    QPointer<HotplugWatch> m_watch;
    int m_made = 0;
    bool m_deaf = false;
};
