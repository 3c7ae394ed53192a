// The main window's part in repeated sends: the status line's count, Esc stopping them, and
// "定时发送…" in the send area's menu.
#include "forms/demo/demo.h"
#include "forms/repeatsend/repeatsend.h"

#include <QShortcut>
#include <QWidget>

bool demo::stopkeyworks() const {
    return statusLine.isSending() || repeatsend::instance().run().running();
}

void demo::sendingchanged() {
    showstatus();
    if (m_stopShortcut)
        m_stopShortcut->setEnabled(stopkeyworks());
}

QString demo::withrepeatsend(const QString &statusText) const {
    const QString repeating = repeatsend::instance().run().statusText();
    return repeating.isEmpty() ? statusText
                               : statusText + StatusLabel::kSeparator.toString() + repeating;
}

bool demo::stoprepeatsend() {
    repeatsend &window = repeatsend::instance();
    if (!window.run().running())
        return false;
    window.Stop_Click();
    return true;
}

void demo::showrepeatsend() {
    repeatsend &window = repeatsend::instance();
    window.Show();
    window.window()->raise();
    window.window()->activateWindow();
}
