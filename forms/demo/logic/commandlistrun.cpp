#include "forms/demo/logic/commandlistrun.h"

CommandListRun::CommandListRun(Send send, StillSending stillSending, QObject *parent)
    : QObject(parent), m_send(std::move(send)), m_stillSending(std::move(stillSending)) {
    m_look.setInterval(kLookMs);
    connect(&m_look, &QTimer::timeout, this, &CommandListRun::look);
}

void CommandListRun::start(const QList<StoredSend> &list) {
    m_list = list;
    m_index = -1;
    m_running = true;
    sendnext();
}

void CommandListRun::stop() {
    if (!m_running)
        return;
    m_running = false;
    m_look.stop();
    emit finished(QStringLiteral("依次发送已停止：%1/%2").arg(m_index).arg(m_list.size()));
}

void CommandListRun::arrived(bool reply) {
    // A late echo of the payload before is no answer to a command, nor a reply to payload.
    if (m_running && m_index >= 0 && m_index < m_list.size() && reply == m_list[m_index].command)
        m_answered = true;
}

void CommandListRun::sendnext() {
    ++m_index;
    if (m_index >= m_list.size()) {
        m_running = false;
        m_look.stop();
        emit finished(QStringLiteral("依次发送完成：%1 项").arg(m_list.size()));
        return;
    }
    m_answered = false;
    m_gone = false;
    if (!m_send(m_list[m_index])) {
        m_running = false;
        m_look.stop();
        emit finished(QStringLiteral("依次发送已停止：串口没有打开"));
        return;
    }
    m_since.start();
    m_look.start();
}

void CommandListRun::look() {
    const StoredSend &current = m_list[m_index];
    // The wait begins once the send has gone out: at a slow baud rate that may take long.
    if (!m_gone) {
        if (m_stillSending())
            return;
        m_gone = true;
        m_wait.start();
    }
    if (current.waitMs == 0)
        emit done(m_index, QStringLiteral("已发送"));
    else if (m_answered)
        emit done(m_index, QStringLiteral("有应答（%1 ms）").arg(m_since.elapsed()));
    else if (m_wait.elapsed() >= current.waitMs)
        emit done(m_index, QStringLiteral("无应答（等待 %1 ms）").arg(current.waitMs));
    else
        return;
    if (m_running)
        sendnext();
}
