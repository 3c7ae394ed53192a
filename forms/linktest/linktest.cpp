#include "forms/linktest/linktest.h"

#include "forms/comport/comport.h"
#include "forms/linktest/lossplot.h"
#include "forms/linktest/sweepplot.h"
#include "forms/mainport.h"
#include "forms/portnotopen.h"
#include "linktest/figuretexts.h"
#include "linktest/sweepcsv.h"
#include "report/testreport.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "toolkit/fonts.h"
#include "toolkit/msgbox.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

MSComm &port() {
    return mainport();
}

QSpinBox *spinBox(QWidget *parent, int least, int most, int value) {
    auto *box = new QSpinBox(parent);
    box->setRange(least, most);
    box->setValue(value);
    return box;
}

} // namespace

linktest &linktest::instance() {
    static linktest *form = Form::adopt(new linktest);
    return *form;
}

linktest::linktest()
    : Form(QStringLiteral("链路测试"), 9000, 9600), m_link(port(), PortRegistry::instance()) {
    m_link.setClosedReason([] {
        if (!mainwindow().isLoaded())
            return QStringLiteral("主窗口已关闭，串口随之关闭");
        if (comport::instance().isLoaded())
            return QStringLiteral("打开了“串口配置”，串口已关闭");
        return QStringLiteral("串口已关闭");
    });
    QObject::connect(&run(), &LinkRun::changed, this, [this] {
        if (isLoaded())
            showFigures();
    });
    QObject::connect(&run(), &LinkRun::finished, this, [this] {
        if (isLoaded())
            showRunning();
    });
    QObject::connect(&port(), &MSComm::portOpened, this, [this] { showTitle(); });
    QObject::connect(&m_sweep, &LoadSweep::changed, this, [this] {
        if (isLoaded())
            showSweep();
    });
    QObject::connect(&m_sweep, &LoadSweep::finished, this, [this] {
        if (isLoaded())
            showRunning();
    });
}

void linktest::showTitle() {
    if (isLoaded())
        window()->setWindowTitle(QStringLiteral("链路测试 - COM%1").arg(port().CommPort()));
}

void linktest::Form_Load() {
    QWidget *w = window();
    PacketBytes = spinBox(w, testpacket::kMinLength, testpacket::kMaxLength, 32);
    Interval = spinBox(w, 10, 60'000, 1000);
    Packets = spinBox(w, 0, 1'000'000'000, 100);
    Packets->setSpecialValueText(QStringLiteral("0（直到停止）"));
    Mode = new QComboBox(w);
    Mode->addItems({QStringLiteral("发送"), QStringLiteral("回送"), QStringLiteral("接收"),
                    QStringLiteral("扫描")});
    SweepSteps = new QLineEdit(w);
    SweepSteps->setText(
        sweepsteps::text(sweepsteps::load(sweepsteps::defaultFile())
                             .value_or(sweepsteps::defaults(port().lineSettings().baud))));
    SweepSteps->setToolTip(
        QStringLiteral("扫描的各步：包长/间隔(ms)，以空格分开；每步发“包数”个包"));
    Start = new QPushButton(QStringLiteral("开始(&S)"), w);
    Stop = new QPushButton(QStringLiteral("停止(&T)"), w);
    Export = new QPushButton(QStringLiteral("导出…"), w);
    Report = new QPushButton(QStringLiteral("报告…"), w);

    auto *settings = new QFormLayout;
    settings->addRow(QStringLiteral("包长"), PacketBytes);
    settings->addRow(QStringLiteral("间隔(ms)"), Interval);
    settings->addRow(QStringLiteral("包数"), Packets);
    settings->addRow(QStringLiteral("模式"), Mode);
    settings->addRow(QStringLiteral("扫描步骤"), SweepSteps);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(Start);
    buttons->addWidget(Stop);
    buttons->addWidget(Export);
    buttons->addWidget(Report);
    buttons->addStretch();
    auto *figures = new QGridLayout;
    for (int i = 0; i < kFigureCount; ++i) {
        Figures[i] = new QLabel(w);
        Figures[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The counts four a row; 丢包率 and 吞吐量 two cells each, then the round trips, the
        // runs and each direction a row of their own.
        if (i < 8)
            figures->addWidget(Figures[i], i / 4, i % 4);
        else if (i == 8 || i == 10)
            figures->addWidget(Figures[i], 2, i == 8 ? 0 : 2, 1, 2);
        else
            figures->addWidget(Figures[i], i == 9 ? 3 : i - 7, 0, 1, 4);
    }
    Note = new QLabel(w);
    Note->setWordWrap(true);
    Note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Plot = new LossPlot(run().plot(), w);
    SweepTable = new QTableWidget(0, int(figuretexts::sweepColumns().size()), w);
    SweepTable->setHorizontalHeaderLabels(figuretexts::sweepColumns());
    SweepTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SweepTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    SweepGraph = new SweepPlot(m_sweep, w);

    auto *top = new QHBoxLayout;
    top->addLayout(settings);
    top->addLayout(buttons);
    top->addStretch();
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(top);
    layout->addLayout(figures);
    layout->addWidget(Note);
    layout->addWidget(Plot, 1);
    auto *sweepRow = new QHBoxLayout;
    sweepRow->addWidget(SweepTable, 3);
    sweepRow->addWidget(SweepGraph, 2);
    layout->addLayout(sweepRow, 2);

    QObject::connect(Start, &QPushButton::clicked, this, [this] { Start_Click(); });
    QObject::connect(Stop, &QPushButton::clicked, this, [this] { Stop_Click(); });
    QObject::connect(Export, &QPushButton::clicked, this, [this] { Export_Click(); });
    QObject::connect(Report, &QPushButton::clicked, this, [this] { Report_Click(); });
    QObject::connect(Mode, &QComboBox::currentIndexChanged, this, [this] { showSweep(); });
    showTitle();
    showFigures();
    showSweep();
    showRunning();
}

void linktest::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    m_sweep.stop();
    run().cut(QStringLiteral("链路测试窗口已关闭"));
}

void linktest::Start_Click() {
    if (!port().PortOpen()) {
        msgbox::MsgBox(kPortNotOpen);
        return;
    }
    if (Mode->currentIndex() == kSweepMode) {
        startSweep();
        return;
    }
    LinkSettings settings;
    settings.packetBytes = PacketBytes->value();
    settings.intervalMs = Interval->value();
    settings.packets = quint32(Packets->value());
    settings.mode = static_cast<LinkMode>(Mode->currentIndex());
    if (const auto failure = m_link.start(settings)) {
        msgbox::MsgBox(*failure);
        return;
    }
    showTitle();
    showRunning();
}

void linktest::Stop_Click() {
    if (m_sweep.running())
        m_sweep.stop();
    else
        run().stop();
}

void linktest::startSweep() {
    const std::optional<QList<SweepStep>> steps = sweepsteps::parse(SweepSteps->text());
    if (!steps) {
        msgbox::MsgBox(QStringLiteral("扫描步骤有误：每步写作“包长/间隔”，包长 16 至 1024，"
                                      "间隔 10 至 60000 毫秒，以空格分开。"));
        return;
    }
    if (const auto failure = sweepsteps::save(sweepsteps::defaultFile(), *steps))
        msgbox::MsgBox(*failure);
    const auto packets = quint32(Packets->value());
    if (const auto failure = m_sweep.start(*steps, packets ? packets : 100)) {
        msgbox::MsgBox(*failure);
        return;
    }
    showTitle();
    showRunning();
}

void linktest::showSweep() {
    const std::vector<SweepResult> &results = m_sweep.results();
    const std::optional<int> saturation = m_sweep.saturation();
    SweepTable->setRowCount(int(results.size()));
    for (int row = 0; row < int(results.size()); ++row) {
        const QStringList texts =
            figuretexts::sweepRow(results[size_t(row)], saturation && *saturation == row);
        for (int column = 0; column < texts.size(); ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            if (saturation && *saturation == row) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            SweepTable->setItem(row, column, item);
        }
    }
    // The sweep's table and plot where there is a sweep to show; in 扫描 they take the place of
    // the test's own plot, which the figures of the step under way stand for.
    const bool sweeping = Mode->currentIndex() == kSweepMode;
    const bool shown = sweeping || !results.empty();
    Plot->setVisible(!sweeping);
    SweepTable->setVisible(shown);
    SweepGraph->setVisible(shown);
    SweepGraph->update();
}

void linktest::Export_Click() {
    const QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("导出"),
                                                      QStringLiteral("链路测试.csv"),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    if (const auto failure = exportcsv(path))
        msgbox::MsgBox(*failure);
}

std::optional<QString> linktest::exportcsv(const QString &path) {
    std::optional<QString> failure =
        run().exportTo(path, sweepcsv::lines(m_sweep.results(), m_sweep.saturation()));
    if (!failure)
        m_exported = path;
    return failure;
}

void linktest::Report_Click() {
    const QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("报告"),
                                                      QStringLiteral("链路测试报告.pdf"),
                                                      QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty())
        return;
    if (const auto failure = writereport(path))
        msgbox::MsgBox(*failure);
}

std::optional<QString> linktest::writereport(const QString &path) {
    TestReport report;
    report.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    report.port = run().portHead();
    report.module = m_link.moduleAnswers();
    report.settings = run().head().mid(report.port.size());
    report.figures = figuretexts::of(run().figures(), run().settings().mode);
    // Drawn afresh at a size of its own: the window's may be narrow, or hidden in 扫描.
    report.plot = QImage(1200, 400, QImage::Format_RGB32);
    report.plot.fill(Qt::white);
    {
        QPainter painter(&report.plot);
        painter.setFont(fonts::songti(12));
        LossPlot::draw(painter, report.plot.rect(), run().plot(), Qt::gray);
    }
    if (!m_sweep.results().empty()) {
        report.sweepColumns = figuretexts::sweepColumns();
        for (size_t i = 0; i < m_sweep.results().size(); ++i)
            report.sweepRows << figuretexts::sweepRow(m_sweep.results()[i],
                                                      m_sweep.saturation() == int(i));
        report.sweepPlot = QImage(1200, 900, QImage::Format_RGB32);
        report.sweepPlot.fill(Qt::white);
        QPainter painter(&report.sweepPlot);
        painter.setFont(fonts::songti(12));
        SweepPlot::draw(painter, report.sweepPlot.rect(), m_sweep.results(), m_sweep.saturation());
    }
    report.csvFile = m_exported;
    return writeTestReport(path, report, fonts::songti(9));
}

void linktest::showFigures() {
    const QStringList texts = figuretexts::of(run().figures(), run().settings().mode);
    for (int i = 0; i < kFigureCount; ++i)
        if (Figures[i])
            Figures[i]->setText(texts[i]);
    if (Note)
        Note->setText(run().note());
    if (Plot)
        Plot->update();
}

void linktest::showRunning() {
    const bool running = run().running() || m_sweep.running();
    Start->setEnabled(!running);
    Stop->setEnabled(running);
    for (QWidget *setting : {static_cast<QWidget *>(PacketBytes), static_cast<QWidget *>(Interval),
                             static_cast<QWidget *>(Packets), static_cast<QWidget *>(Mode),
                             static_cast<QWidget *>(SweepSteps)})
        setting->setEnabled(!running);
}
