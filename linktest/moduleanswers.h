#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

// The module's answers to its four queries (频率, 身份地址, 目的地址, 软件版本), asked as a test
// starts so that its report tells what module it ran on. The answers are read from the replies
// (the bytes that came with DSR asserted), each as the parameter window shows it; "未知" for a
// query the module did not answer.
class ModuleAnswers {
public:
    // The four query frames, one after the other.
    static QByteArray queries();

    void clear();
    void feed(QByteArrayView replyBytes);
    // "频率,433000,433000" and so on, one line a query, in the parameter window's order.
    QStringList lines() const;

private:
    QByteArray m_held;
    QStringList m_answers{QString(), QString(), QString(), QString()};
};
