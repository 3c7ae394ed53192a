#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <sys/resource.h>

// Small helpers that widget-free and window tests alike use.

// Bytes written as hex digits, as a frame reads in a protocol table: hex("C0 01") or hex("c001").
inline QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Delivers the queued calls posted to `receiver` so far (a port's receive events), and nothing
// else: no timer can fire in between.
inline void deliverEvents(QObject &receiver) {
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
}

// CPU time this process has used, user and system, in seconds.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
