#pragma once

#include "sim/simulatedmodule.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>

// What passed a simulated module, both ways, as its signals tell it (the module keeps none of
// it): the bytes it took from the tool by the DTR level they were written with, and the bytes it
// handed to the tool by the DSR level they came with. Follow a module before it opens.
class ModuleRecord {
public:
    ModuleRecord() = default;
    explicit ModuleRecord(SimulatedModule &module) { follow(module); }

    void follow(SimulatedModule &module);
    const QByteArray &takenFromTool(bool dtrRaised) const { return m_taken[dtrRaised ? 1 : 0]; }
    const QByteArray &handedToTool(bool dsr) const { return m_handed[dsr ? 1 : 0]; }
    void clear();

private:
    QObject m_context; // the connections end with the record
    QByteArray m_taken[2];
    QByteArray m_handed[2];
};

// A simulated module behind port number `port` of the registry the tool uses, followed by
// `record` from the start. The registry owns it.
SimulatedModule &installRecordedModule(int16_t port, ModuleRecord &record);
