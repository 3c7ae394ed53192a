#pragma once

#include "packetview/linestore.h"
#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/linebox.h"
#include "toolkit/spinbox.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

class BurstLines;
class QPushButton;
class TextView;

// The window "数据监视": every burst both ways as a line of the session log's format, live.
// 暂停 holds the view still (the lines go on being kept and counted), 清空 empties it, 查找 finds
// the next line with a text or hex bytes, and 保留行数 bounds what is kept. Nothing follows the
// port while the window is closed.
class packetview : public Form {
public:
    static constexpr int kShowEveryMs = 100;

    static packetview &instance();

    // The toolkit's view, made on loading: no control of the toolkit draws only what is in view.
    QPointer<TextView> View;
    // A push button that stays in while paused, which the toolkit has not: made on loading.
    QPointer<QPushButton> Pause;
    CommandButton Clear;
    LineBox SearchText;
    CommandButton Search;
    Label KeepLabel;
    SpinBox Keep;
    Label Count;

    void Pause_Click();
    void Clear_Click();
    void Search_Click();
    void SearchText_KeyPress(int16_t &keycode);
    void Keep_Change();

    const LineStore &lines() const { return m_lines; }
    bool following() const { return m_feed != nullptr; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;

private:
    packetview();
    void addline(const QString &line);
    void showwaiting();
    void showall();
    void showcount();
    void showlines(const QStringList &lines, bool replace);

    LineStore m_lines;
    std::unique_ptr<BurstLines> m_feed;
    QStringList m_unshown; // lines kept but not yet in the view
    qsizetype m_shown = 0; // lines in the view, the newest kept ones (one paragraph each)
    QTimer m_showtimer;
    std::optional<quint64> m_found;
};
