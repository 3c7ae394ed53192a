#pragma once

#include <QIcon>
#include <QStringList>

namespace startup {

struct Options {
    QStringList comMappings; // "N=PATH" or "N=sim"
    bool help = false;
    QStringList problems;
};

Options parseArguments(const QStringList &arguments);

// The tool's icon, drawn from its SVG by Qt's SVG plugins (libqt6svg6 on Debian).
QIcon windowIcon();

// Starts the tool: the main window, the port mappings, the simulated module.
int run(int argc, char **argv);

} // namespace startup
