#pragma once

#include <QIcon>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <functional>

class PortRegistry;

namespace startup {

struct Options {
    QStringList comMappings;    // "N=PATH", "N=sim" or "N=sim:AIR?options"
    QString logPath;            // the session log, or empty
    QList<int16_t> reopenPorts; // --reopen N: reopened when their lost device comes back
    bool help = false;
    bool listPorts = false;
    QStringList problems;
};

Options parseArguments(const QStringList &arguments);

// What --list-ports prints: one line per port number with its device and description, then
// where the configuration lives.
QStringList portList(PortRegistry &registry);

// The tool's icon, drawn from its SVG by Qt's SVG plugins (libqt6svg6 on Debian).
QIcon windowIcon();

// Shows the main window. What was found wrong in the configuration file (on standard error
// already) is told in a box as well once the window is up, for a user who started the tool from
// the desktop's menu: one box for all of it.
void showMainWindow(const QStringList &configProblems);

// Closing the main window ends the tool: every window goes, and the application's event loop
// returns.
void endWithMainWindow();

// Starts the tool: the port mappings and numbers, the simulated module, the main window;
// `started`, when given, runs once the window is up, before the event loop. Returns the exit
// status: 128 + the signal's number after SIGTERM, SIGINT or SIGHUP (see QuitSignals).
int run(int argc, char **argv, const std::function<void()> &started = {});

} // namespace startup
