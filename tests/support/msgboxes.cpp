/*
 * Hooks into the toolkit's message boxes through a single watcher, which records each box and then
 * clicks a button from a timer in the box's own loop. Watchers nest, so these objects must be
 * destroyed in the reverse order of their creation.
 */
#include "support/msgboxes.h"

#include "toolkit/msgbox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

MessageBoxes::MessageBoxes(int answerAfterMs)
    : m_answerAfterMs(answerAfterMs), m_before(msgbox::currentWatcher()) {
    msgbox::setWatcher([this](QMessageBox &box) {
        Shown shown;
        shown.title = box.windowTitle();
        shown.text = box.text();
        shown.exclamation = box.icon() == QMessageBox::Warning;
        for (QAbstractButton *button : box.buttons())
            shown.buttons << button->text();
        if (box.defaultButton())
            shown.defaultButton = box.defaultButton()->text();
        // Recorded before the answer, so waitFor() can return while the box is still up.
        m_shown.append(shown);
        QPointer<QMessageBox> guard(&box);
        QTimer::singleShot(m_answerAfterMs, &box, [this, guard, shown] {
            if (m_whileShown)
                m_whileShown(shown);
            // The action just run may have closed the box or deleted it.
            if (!guard || guard->buttons().isEmpty())
                return;
            // The first button stands unless a text equals `m_answer`; of several equal ones the
            // last wins.
            QAbstractButton *press = guard->buttons().first();
            for (QAbstractButton *button : guard->buttons())
                if (button->text() == m_answer)
                    press = button;
            press->click();
        });
    });
}

MessageBoxes::~MessageBoxes() {
    msgbox::setWatcher(m_before);
}

QStringList MessageBoxes::texts() const {
    QStringList texts;
    for (const Shown &s : m_shown)
        texts << s.text;
    return texts;
}

bool MessageBoxes::waitFor(int count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return m_shown.size() >= count; }, timeoutMs);
}
