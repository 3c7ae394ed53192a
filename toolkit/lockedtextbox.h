#pragma once

#include "toolkit/redrawpace.h"
#include "toolkit/textboxcore.h"
#include "toolkit/textdisplay.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>

class QTimer;
class TextView;

// A multi-line text box with a vertical scroll bar that only the tool writes: the user selects
// and copies but cannot change the text, whatever its KeyPress handler returns. The widget
// catches up at most ten times a second while it can be seen (at once after a quiet spell;
// four times a second while each redraw would replace every line in view),
// showing long lines broken at the box's width by display-only breaks that a head cut does not
// move, so that it lays out only what is new.
class LockedTextBox : public TextBoxCore {
public:
    LockedTextBox(Form &form, const ControlPlace &place, QString text = QString());

    // Shows pending model changes in the widget now instead of at the next refresh.
    void flushToWidget() override;

    // After the widget took the box's changes: other paced views may catch up now, so that the
    // window paints them all in one pass.
    std::function<void()> Redrawn;

protected:
    QWidget *createWidget(QWidget *parent) override;
    void widgetDestroyed() override;
    bool filterEvent(QObject *watched, QEvent *event) override;

    void readWidget() override;
    void replaceText(const QString &text) override;
    void replaceSelection(const QString &text) override;
    void changed() override;

private:
    static constexpr int kRefreshMs = 100;

    void noteTextReplaced(const QString &text);
    void showInView(const QString &display);
    bool seen() const;
    QString selectedText();
    int lineWidth() const;

    DisplayLayout m_layout;
    TextDisplay m_shown{QString(), DisplayLayout{}}; // what the widget shows
    qsizetype m_headDropped = 0; // model characters cut off the shown text's head since then
    bool m_incremental = true;   // only head cuts and appends at the end since then
    QTimer *m_refresh = nullptr; // paces the redraws
    QElapsedTimer m_lastRefresh;
    RedrawPace m_pace{kRefreshMs};
    TextView *m_view = nullptr;
};
