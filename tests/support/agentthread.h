#pragma once

#include "remote/remoteaddress.h"

#include <QObject>
#include <QString>
#include <QThread>

class PortAgent;

// A port agent on a thread of its own in the test's process: the tool's opening waits for the
// agent's answer, so the agent cannot share its thread; and the virtual UART lives in this
// process. Its log lines go to the test's output.
class AgentThread {
public:
    AgentThread(const QString &device, const RemoteAddress &address);
    ~AgentThread();
    AgentThread(const AgentThread &) = delete;
    AgentThread &operator=(const AgentThread &) = delete;

    // Runs the event loop until the broker has the agent's presence, or the time is up.
    bool waitPresent(int timeoutMs);
    // The tool that has the device open; empty when none.
    QString holder();

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    PortAgent *m_agent = nullptr;
};
