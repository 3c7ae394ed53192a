#pragma once

#include <QString>

// Where the local socket of a simulated channel lives: in the user's runtime directory
// ($XDG_RUNTIME_DIR), or, when that is not set, in a folder of the user's own under the
// temporary directory.
struct ChannelPlace {
    QString socketPath; // empty when the channel cannot have a socket
    QString lockPath;   // taken while a module looks for the channel's server or becomes it
    QString note;       // for the user, when the place is not the usual one
    QString problem;    // why there is no socket path
};

ChannelPlace channelPlace(const QString &channel);
