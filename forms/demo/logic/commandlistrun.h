#pragma once

#include "forms/demo/logic/commandlist.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Runs stored sends in order: each goes once the one before it has gone out, and, where it
// asks to wait, has been answered or its wait is over: a command by a reply (bytes that come
// with DSR asserted), payload by payload (the far end's answer, an echo). What a send is,
// whether one is still going out, and when something arrives, the caller says.
class CommandListRun : public QObject {
    Q_OBJECT

public:
    // How often the run looks whether the last send has gone out.
    static constexpr int kLookMs = 20;
    using Send = std::function<bool(const StoredSend &)>;
    using StillSending = std::function<bool()>;

    CommandListRun(Send send, StillSending stillSending, QObject *parent = nullptr);

    void start(const QList<StoredSend> &list);
    void stop();
    bool running() const { return m_running; }
    // Bytes arrived on the port, a reply or payload: the answer a waiting send may wait for.
    void arrived(bool reply);

signals:
    // Send `index` is over: "已发送", "有应答（N ms）", "无应答（等待 N ms）".
    void done(int index, const QString &result);
    void finished(const QString &why);

private:
    void sendnext();
    void look();

    Send m_send;
    StillSending m_stillSending;
    QList<StoredSend> m_list;
    int m_index = -1;
    bool m_running = false;
    bool m_answered = false;
    QTimer m_look;
    bool m_gone = false;
    QElapsedTimer m_since; // the current send was written
    QElapsedTimer m_wait;  // it had gone out
};
