#pragma once

#include <QList>
#include <QString>
#include <functional>

class QMessageBox;

// Answers the tool's message boxes as a user would and keeps what each one said. Installed for
// the life of the object; the one installed before comes back after it. Each box is really shown,
// with its own event loop; it is answered after `answerAfterMs` of that loop (timers and serial
// events keep running meanwhile).
class MessageBoxes {
public:
    struct Shown {
        QString title;
        QString text;
        bool exclamation = false;
        QStringList buttons;
        QString defaultButton;
    };

    explicit MessageBoxes(int answerAfterMs = 0);
    ~MessageBoxes();

    const QList<Shown> &shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }
    void setAnswerAfter(int ms) { m_answerAfterMs = ms; }
    // The button pressed, by its text; empty: the first.
    void setAnswer(const QString &button) { m_answer = button; }
    // Runs inside the box's loop before it is answered.
    void setWhileShown(std::function<void(const Shown &)> action) {
        m_whileShown = std::move(action);
    }
    // Waits until `count` boxes have been shown.
    bool waitFor(int count, int timeoutMs = 5000) const;

private:
    QList<Shown> m_shown;
    int m_answerAfterMs;
    QString m_answer;
    std::function<void(QMessageBox &)> m_before;
    std::function<void(const Shown &)> m_whileShown;
};
