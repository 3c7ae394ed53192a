#pragma once

#include <QSettings>
#include <QString>

// Whether QSettings may read and write the settings file at `path`: it is absent (the first
// write makes it) or a regular file that may be read. Anything else is left alone: a FIFO would
// block the read for ever, and a folder or an unreadable file reads as empty, which the next
// write would put in its place. Returns what is wrong, for the user; empty when nothing is.
// Only looks at the file, never opens it.
QString settingsFileProblem(const QString &path);

// What to tell the user when QSettings reported `status` reading the file at `path`; empty for
// QSettings::NoError.
QString settingsReadProblem(const QString &path, QSettings::Status status);
