/*
 * Sorts the bytes a simulated module signals into four buffers by direction and line level, adding
 * to what earlier signals left there.
 */
#include "support/modulerecord.h"

#include "serial/portregistry.h"
#include "support/installbackend.h"

#include <memory>

void ModuleRecord::follow(SimulatedModule &module) {
    QObject::connect(&module, &SimulatedModule::tookFromTool, &m_context,
                     [this](const QByteArray &bytes, bool dtr) { m_taken[dtr ? 1 : 0] += bytes; });
    QObject::connect(&module, &PortBackend::received, &m_context,
                     [this](const QByteArray &bytes, bool dsr) { m_handed[dsr ? 1 : 0] += bytes; });
}

// Connections stay in place, so a followed module's later traffic is still recorded.
void ModuleRecord::clear() {
    for (QByteArray *bytes : {&m_taken[0], &m_taken[1], &m_handed[0], &m_handed[1]})
        bytes->clear();
}

SimulatedModule &installRecordedModule(int16_t port, ModuleRecord &record) {
    auto module = std::make_unique<SimulatedModule>();
    // Must come before the move below, which leaves `module` null.
    record.follow(*module);
    return static_cast<SimulatedModule &>(
        installBackend(PortRegistry::instance(), port, std::move(module)));
}
