#pragma once

#include <QStringList>

namespace startup {

struct Options {
    QStringList comMappings; // "N=PATH" or "N=sim"
    QString logPath;         // the session log, or empty
    bool help = false;
    QStringList problems;
};

Options parseArguments(const QStringList &arguments);

// Starts the tool: the main window, the port mappings, the simulated module.
int run(int argc, char **argv);

} // namespace startup
