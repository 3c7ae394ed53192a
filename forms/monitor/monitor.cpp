/*
 * Shows the port's traffic as lines of text and lets the user pause, clear, limit and search them.
 * BurstLines hands each line to addLine(), which puts it both in the store and in a waiting list;
 * a timer then moves the waiting lines to the view in one batch. The store is the authority: after
 * a pause or a new limit the view is rebuilt from it. Store and view must keep the same limit,
 * since the search turns a line's number into a block of the view.
 */
#include "forms/monitor/monitor.h"

#include "forms/demo/demo.h"
#include "monitor/burstlines.h"
#include <QFontDatabase>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QVBoxLayout>

monitor &monitor::instance() {
    static monitor *form = Form::adopt(new monitor);
    return *form;
}

monitor::monitor() : Form(QStringLiteral("数据监视"), 12000, 6600) {
    // Single shot: the first line of a burst starts the timer and the later ones join its batch,
    // so the view is not redrawn for each line.
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(kShowEveryMs);
    QObject::connect(&m_showTimer, &QTimer::timeout, this, [this] { showWaiting(); });
    // The form object outlives its window, so the feed, the timer and the lines are cleared here
    // and the next load starts empty.
    QObject::connect(this, &Form::unloaded, this, [this] {
        m_feed.reset();
        m_showTimer.stop();
        m_unshown.clear();
        m_lines.clear();
    });
}

void monitor::Form_Load() {
    QWidget *w = window();
    View = new QPlainTextEdit(w);
    View->setReadOnly(true);
    View->setLineWrapMode(QPlainTextEdit::NoWrap);
    View->setMaximumBlockCount(LineStore::kDefaultLimit);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    View->setFont(fixed);
    View->setAccessibleName(QStringLiteral("收发数据"));
    Pause = new QPushButton(QStringLiteral("暂停(&P)"), w);
    Pause->setCheckable(true);
    Clear = new QPushButton(QStringLiteral("清空(&L)"), w);
    SearchText = new QLineEdit(w);
    SearchText->setPlaceholderText(QStringLiteral("文字或 HEX（如 D7:EF 或 d7ef）"));
    Search = new QPushButton(QStringLiteral("查找(&F)"), w);
    Keep = new QSpinBox(w);
    Keep->setRange(100, 1'000'000);
    Keep->setSingleStep(1000);
    Keep->setValue(LineStore::kDefaultLimit);
    Count = new QLabel(w);
    auto *keepLabel = new QLabel(QStringLiteral("保留行数"), w);

    auto *bar = new QHBoxLayout;
    bar->addWidget(Pause);
    bar->addWidget(Clear);
    bar->addWidget(SearchText, 1);
    bar->addWidget(Search);
    bar->addWidget(keepLabel);
    bar->addWidget(Keep);
    bar->addWidget(Count);
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(bar);
    layout->addWidget(View, 1);

    QObject::connect(Pause, &QPushButton::clicked, this, [this] { Pause_Click(); });
    QObject::connect(Clear, &QPushButton::clicked, this, [this] { Clear_Click(); });
    QObject::connect(Search, &QPushButton::clicked, this, [this] { Search_Click(); });
    QObject::connect(SearchText, &QLineEdit::returnPressed, this, [this] { Search_Click(); });
    QObject::connect(Keep, &QSpinBox::editingFinished, this, [this] { Keep_Change(); });

    m_lines = LineStore(Keep->value());
    // A number found in an earlier store means nothing in the new one.
    m_found.reset();
    m_feed = std::make_unique<BurstLines>(demo::instance().MSComm1);
    QObject::connect(m_feed.get(), &BurstLines::line, this,
                     [this](const QString &line) { addLine(line); });
    showCount();
}

void monitor::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    // Ends the feed while the widgets still exist; destroying it also drops its connection to
    // addLine().
    m_feed.reset();
}

void monitor::addLine(const QString &line) {
    m_lines.add(line);
    // Trimmed below to the store's limit, so a long pause cannot make the list grow without end:
    // with a limit of 100, after 130 lines the oldest 30 are dropped.
    m_unshown.append(line);
    // Only what the view can hold waits for it.
    if (m_unshown.size() > m_lines.limit())
        m_unshown.erase(m_unshown.begin(), m_unshown.end() - m_lines.limit());
    // Paused, the count still follows what is kept.
    if (!m_showTimer.isActive())
        m_showTimer.start();
}

void monitor::showWaiting() {
    if (!View)
        return;
    // While paused the lines go on waiting and only the count is renewed.
    if (!Pause->isChecked() && !m_unshown.isEmpty()) {
        View->appendPlainText(m_unshown.join(u'\n'));
        m_unshown.clear();
    }
    showCount();
}

void monitor::showAll() {
    // The waiting lines are already in the store; left in the list they would appear a second
    // time.
    m_unshown.clear();
    QStringList all;
    all.reserve(m_lines.size());
    for (quint64 n = m_lines.firstNumber(); n < m_lines.endNumber(); ++n)
        all.append(*m_lines.line(n));
    // The limit must be set before the text: going from 1000 to 5000 lines, the old limit would
    // cut the new text to its last 1000.
    View->setMaximumBlockCount(m_lines.limit());
    View->setPlainText(all.join(u'\n'));
    showCount();
}

void monitor::showCount() {
    if (Count)
        Count->setText(QStringLiteral("%1 行").arg(m_lines.size()));
}

void monitor::Pause_Click() {
    // The button has already changed its state when clicked arrives, so checked here means just
    // paused.
    Pause->setText(Pause->isChecked() ? QStringLiteral("继续(&P)") : QStringLiteral("暂停(&P)"));
    if (!Pause->isChecked())
        showAll(); // the lines kept meanwhile, the oldest gone as the bound says
}

void monitor::Clear_Click() {
    m_lines.clear();
    m_unshown.clear();
    m_found.reset();
    View->clear();
    showCount();
}

void monitor::Keep_Change() {
    // editingFinished also comes when the box merely loses focus; without a change there is no
    // need to rebuild the view.
    if (Keep->value() == m_lines.limit())
        return;
    m_lines.setLimit(Keep->value());
    showAll();
}

void monitor::Search_Click() {
    // The view must hold what the search looks through; a paused view is brought up to date.
    if (Pause->isChecked())
        showAll();
    else
        showWaiting();
    // The last hit is passed along so that the search can go on from it. A miss leaves it as it
    // was.
    const std::optional<quint64> found = m_lines.find(SearchText->text(), m_found);
    if (!found) {
        Count->setText(QStringLiteral("%1 行 · 未找到").arg(m_lines.size()));
        return;
    }
    m_found = found;
    // The view holds the kept lines, the newest last.
    const int block =
        int(*found - m_lines.firstNumber()) - int(m_lines.size() - View->document()->blockCount());
    const QTextBlock target = View->document()->findBlockByNumber(std::max(block, 0));
    QTextCursor cursor(target);
    cursor.select(QTextCursor::LineUnderCursor);
    View->setTextCursor(cursor);
    View->centerCursor();
    showCount();
}
