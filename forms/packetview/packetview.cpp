#include "forms/packetview/packetview.h"

#include "forms/mainport.h"
#include "packetview/burstlines.h"
#include "toolkit/textview.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

packetview &packetview::instance() {
    static packetview *form = Form::adopt(new packetview);
    return *form;
}

packetview::packetview()
    : Form(QStringLiteral("数据监视"), 12000, 6600),
      Clear(*this, ControlPlace::inLayout(0), QStringLiteral("清空(&L)")),
      SearchText(*this, ControlPlace::inLayout(1)),
      Search(*this, ControlPlace::inLayout(2), QStringLiteral("查找(&F)")),
      KeepLabel(*this, ControlPlace::inLayout(-1), QStringLiteral("保留行数"), Label::Left,
                Label::OneLine),
      Keep(*this, ControlPlace::inLayout(3),
           {.minimum = 100, .maximum = 1'000'000, .step = 1000, .minimumText = {}},
           LineStore::kDefaultLimit),
      Count(*this, ControlPlace::inLayout(-1), QString(), Label::Left, Label::OneLine) {
    SearchText.setPlaceholder(QStringLiteral("文字或 HEX（如 D7:EF 或 d7ef）"));
    Clear.Click = [this] { Clear_Click(); };
    Search.Click = [this] { Search_Click(); };
    SearchText.KeyPress = [this](int16_t &keycode) { SearchText_KeyPress(keycode); };
    Keep.Change = [this] { Keep_Change(); };
    m_showtimer.setSingleShot(true);
    m_showtimer.setInterval(kShowEveryMs);
    QObject::connect(&m_showtimer, &QTimer::timeout, this, [this] { showwaiting(); });
    QObject::connect(this, &Form::unloaded, this, [this] {
        m_feed.reset();
        m_showtimer.stop();
        m_unshown.clear();
        m_shown = 0;
        m_lines.clear();
    });
}

void packetview::Form_Load() {
    QWidget *w = window();
    // Draws only the lines in view and lays out each line once; dropping the oldest lines costs
    // no layout.
    View = new TextView(w);
    View->setFont(TextView::shownFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    View->setWrapping(false);
    View->setAccessibleName(QStringLiteral("收发数据"));
    Pause = new QPushButton(QStringLiteral("暂停(&P)"), w);
    Pause->setCheckable(true);
    QObject::connect(Pause, &QPushButton::clicked, this, [this] { Pause_Click(); });

    auto *bar = new QHBoxLayout;
    bar->addWidget(Pause);
    bar->addWidget(Clear.widget());
    bar->addWidget(SearchText.widget(), 1);
    bar->addWidget(Search.widget());
    bar->addWidget(KeepLabel.widget());
    bar->addWidget(Keep.widget());
    bar->addWidget(Count.widget());
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(bar);
    layout->addWidget(View, 1);
    // The view first, then the bar from its left.
    QWidget::setTabOrder(View, Pause);
    QWidget::setTabOrder(Pause, Clear.widget());
    View->setFocus(Qt::OtherFocusReason);

    m_lines = LineStore(Keep.Value());
    m_shown = 0;
    m_found.reset();
    m_feed = std::make_unique<BurstLines>(mainport());
    QObject::connect(m_feed.get(), &BurstLines::line, this,
                     [this](const QString &line) { addline(line); });
    showcount();
}

void packetview::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    m_feed.reset();
}

void packetview::addline(const QString &line) {
    m_lines.add(line);
    m_unshown.append(line);
    // Only what the view can hold waits for it.
    if (m_unshown.size() > m_lines.limit())
        m_unshown.erase(m_unshown.begin(), m_unshown.end() - m_lines.limit());
    // Paused, the count still follows what is kept.
    if (!m_showtimer.isActive())
        m_showtimer.start();
}

void packetview::showwaiting() {
    if (!View)
        return;
    if (!Pause->isChecked() && !m_unshown.isEmpty()) {
        showlines(m_unshown, false);
        m_unshown.clear();
    }
    showcount();
}

void packetview::showall() {
    m_unshown.clear();
    QStringList all;
    all.reserve(m_lines.size());
    for (quint64 n = m_lines.firstNumber(); n < m_lines.endNumber(); ++n)
        all.append(*m_lines.line(n));
    showlines(all, true);
    showcount();
}

// Appends `lines` to the view (or puts them in place of what it shows), the oldest going so that
// it holds no more than the store keeps; a view scrolled to its end stays there.
void packetview::showlines(const QStringList &lines, bool replace) {
    QScrollBar *bar = View->verticalScrollBar();
    const bool atend = bar->value() >= bar->maximum();
    const qsizetype limit = m_lines.limit();
    const qsizetype added = std::min<qsizetype>(lines.size(), limit);
    const qsizetype dropped = replace ? m_shown : std::max<qsizetype>(0, m_shown + added - limit);
    const QStringList shown = lines.mid(lines.size() - added);
    if (dropped >= m_shown) {
        View->setText(shown.join(u'\n'));
        m_shown = added;
    } else {
        const QString tail = u'\n' + shown.join(u'\n');
        View->dropHeadAndAppend(View->headLength(int(dropped)), added > 0 ? tail : QString());
        m_shown += added - dropped;
    }
    if (atend || replace)
        View->scrollToEnd();
}

void packetview::showcount() {
    if (isLoaded())
        Count.setCaption(QStringLiteral("%1 行").arg(m_lines.size()));
}

void packetview::Pause_Click() {
    Pause->setText(Pause->isChecked() ? QStringLiteral("继续(&P)") : QStringLiteral("暂停(&P)"));
    if (!Pause->isChecked())
        showall(); // the lines kept meanwhile, the oldest gone as the bound says
}

void packetview::Clear_Click() {
    m_lines.clear();
    m_unshown.clear();
    m_found.reset();
    m_shown = 0;
    View->setText(QString());
    showcount();
}

void packetview::Keep_Change() {
    if (Keep.Value() == m_lines.limit())
        return;
    m_lines.setLimit(Keep.Value());
    showall();
}

void packetview::SearchText_KeyPress(int16_t &keycode) {
    // Enter in the search text searches.
    if (keycode != 13)
        return;
    keycode = 0;
    Search_Click();
}

void packetview::Search_Click() {
    // The view must hold what the search looks through; a paused view is brought up to date.
    if (Pause->isChecked())
        showall();
    else
        showwaiting();
    const std::optional<quint64> found = m_lines.find(SearchText.Text(), m_found);
    if (!found) {
        Count.setCaption(QStringLiteral("%1 行 · 未找到").arg(m_lines.size()));
        return;
    }
    m_found = found;
    // The view holds the newest of the kept lines, the newest last, one paragraph each.
    const qsizetype paragraph =
        qsizetype(*found - m_lines.firstNumber()) - (m_lines.size() - m_shown);
    const int start = View->headLength(int(std::max<qsizetype>(paragraph, 0)));
    View->setSelection(start, start + int(m_lines.line(*found)->size()));
    View->ensureVisible(start);
    showcount();
}
