/*
 * Keeps a PortAgent on its own thread by creating, querying and deleting it through blocking calls
 * queued to a context object there, so callers must be on another thread or they deadlock.
 */
#include "support/agentthread.h"

#include "agent/portagent.h"

#include <QTest>

AgentThread::AgentThread(const QString &device, const RemoteAddress &address) {
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context,
        [this, device, address] {
            m_agent = new PortAgent(device, address);
            QObject::connect(m_agent, &PortAgent::logLine,
                             [](const QString &line) { qInfo("agent: %s", qPrintable(line)); });
            // A result that tests true means failure; the agent is kept even then, so later
            // queries still have an object.
            if (m_agent->start())
                qWarning("agent: did not start");
        },
        Qt::BlockingQueuedConnection);
}

AgentThread::~AgentThread() {
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // Deleted here while the thread's event loop still runs; after quit() this blocking
            // call would never return.
            delete m_agent;
            delete m_context;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool AgentThread::waitPresent(int timeoutMs) {
    return QTest::qWaitFor(
        [this] {
            // Asked afresh at each poll; the blocking call keeps this local alive until it is
            // written.
            bool present = false;
            QMetaObject::invokeMethod(
                m_context, [&] { present = m_agent->present(); }, Qt::BlockingQueuedConnection);
            return present;
        },
        timeoutMs);
}

QString AgentThread::holder() {
    QString holder;
    QMetaObject::invokeMethod(
        m_context, [&] { holder = m_agent->holder(); }, Qt::BlockingQueuedConnection);
    return holder;
}
