/*
 * Runs the link test window on the main window's serial port and turns the state of one run, or of
 * a sweep of runs, into captions, plots, a CSV file and a PDF report. The constructor connects the
 * signals of the run and the sweep to the show methods, which read the figures anew at each call.
 * Starting goes either to the link with settings taken from the controls or, in sweep mode, to the
 * sweep, which is built on that same link. The form object lives on between loads while its
 * widgets do not, so the run and sweep handlers first ask whether the window is loaded.
 */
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

#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <initializer_list>
#include <utility>

namespace {

MSComm &port() {
    return mainport();
}

// The controls before the figures hold layout places 0 to 8, so the figures begin at 9. With 14
// figures they take 9 to 22, the note 23 and the sweep table 24.
constexpr int kFiguresTab = 9;

// The step is fixed at 1. The packet count alone passes a text for its least value, so that 0
// reads as running until stopped.
SpinBox::Range range(int least, int most, QString leastText = {}) {
    return {.minimum = least, .maximum = most, .step = 1, .minimumText = std::move(leastText)};
}

} // namespace

linktest &linktest::instance() {
    static linktest *form = Form::adopt(new linktest);
    return *form;
}

linktest::linktest()
    : Form(QStringLiteral("链路测试"), 9000, 9600),
      PacketBytes(*this, ControlPlace::inLayout(0),
                  range(testpacket::kMinLength, testpacket::kMaxLength), 32),
      Interval(*this, ControlPlace::inLayout(1), range(10, 60'000), 1000),
      Packets(*this, ControlPlace::inLayout(2),
              range(0, 1'000'000'000, QStringLiteral("0（直到停止）")), 100),
      Mode(*this, ControlPlace::inLayout(3), QStringLiteral("发送"),
           {QStringLiteral("发送"), QStringLiteral("回送"), QStringLiteral("接收"),
            QStringLiteral("扫描")},
           ComboBox::DropDownList),
      SweepSteps(*this, ControlPlace::inLayout(4)),
      Start(*this, ControlPlace::inLayout(5), QStringLiteral("开始(&S)")),
      Stop(*this, ControlPlace::inLayout(6), QStringLiteral("停止(&T)")),
      Export(*this, ControlPlace::inLayout(7), QStringLiteral("导出…")),
      Report(*this, ControlPlace::inLayout(8), QStringLiteral("报告…")),
      Note(*this, ControlPlace::inLayout(kFiguresTab + kFigureCount), SelectableLabel::Wrapped),
      SweepTable(*this, ControlPlace::inLayout(kFiguresTab + kFigureCount + 1),
                 figuretexts::sweepColumns()),
      m_link(port(), PortRegistry::instance()) {
    // A deque grows at its end without moving its elements, so each label keeps its address after
    // the form has been handed to it.
    for (int i = 0; i < kFigureCount; ++i)
        Figures.emplace_back(*this, ControlPlace::inLayout(kFiguresTab + i));
    Start.Click = [this] { Start_Click(); };
    Stop.Click = [this] { Stop_Click(); };
    Export.Click = [this] { Export_Click(); };
    Report.Click = [this] { Report_Click(); };
    Mode.Click = [this] { Mode_Click(); };
    // The reason is worked out when it is asked for, from the windows loaded at that moment. The
    // main window is tested first, so its closing wins even if the port dialog is loaded too.
    m_link.setClosedReason([] {
        if (!mainwindow().isLoaded())
            return QStringLiteral("主窗口已关闭，串口随之关闭");
        if (comport::instance().isLoaded())
            return QStringLiteral("打开了“串口配置”，串口已关闭");
        return QStringLiteral("串口已关闭");
    });
    // showfigures() uses the plot widget, whose pointer is null once the window is gone, hence the
    // test for a loaded window.
    QObject::connect(&run(), &LinkRun::changed, this, [this] {
        if (isLoaded())
            showfigures();
    });
    QObject::connect(&run(), &LinkRun::finished, this, [this] {
        if (isLoaded())
            showrunning();
    });
    QObject::connect(&port(), &MSComm::portOpened, this, [this] { showtitle(); });
    QObject::connect(&m_sweep, &LoadSweep::changed, this, [this] {
        if (isLoaded())
            showsweep();
    });
    QObject::connect(&m_sweep, &LoadSweep::finished, this, [this] {
        if (isLoaded())
            showrunning();
    });
}

void linktest::showtitle() {
    if (isLoaded())
        window()->setWindowTitle(QStringLiteral("链路测试 - COM%1").arg(port().CommPort()));
}

void linktest::Form_Load() {
    QWidget *w = window();
    // The steps come from the saved file; when load() gives nothing, defaults worked out from the
    // port's present baud rate stand in.
    SweepSteps.setText(
        sweepsteps::text(sweepsteps::load(sweepsteps::defaultFile())
                             .value_or(sweepsteps::defaults(port().lineSettings().baud))));
    SweepSteps.widget()->setToolTip(
        QStringLiteral("扫描的各步：包长/间隔(ms)，以空格分开；每步发“包数”个包"));

    auto *settings = new QFormLayout;
    settings->addRow(QStringLiteral("包长"), PacketBytes.widget());
    settings->addRow(QStringLiteral("间隔(ms)"), Interval.widget());
    settings->addRow(QStringLiteral("包数"), Packets.widget());
    settings->addRow(QStringLiteral("模式"), Mode.widget());
    settings->addRow(QStringLiteral("扫描步骤"), SweepSteps.widget());
    auto *buttons = new QVBoxLayout;
    for (CommandButton *button : {&Start, &Stop, &Export, &Report})
        buttons->addWidget(button->widget());
    buttons->addStretch();
    auto *figures = new QGridLayout;
    for (int i = 0; i < kFigureCount; ++i) {
        QWidget *label = Figures[size_t(i)].widget();
        // The counts four a row; 丢包率 and 吞吐量 two cells each, then the round trips, the
        // runs and each direction a row of their own.
        if (i < 8)
            figures->addWidget(label, i / 4, i % 4);
        else if (i == 8 || i == 10)
            figures->addWidget(label, 2, i == 8 ? 0 : 2, 1, 2);
        else
            figures->addWidget(label, i == 9 ? 3 : i - 7, 0, 1, 4);
    }
    // The plots are children of the window and go with it, which sets these QPointers to null.
    // They read the run and the sweep by reference, so update() is enough to show new data.
    Plot = new LossPlot(run().plot(), w);
    SweepGraph = new SweepPlot(m_sweep, w);

    auto *top = new QHBoxLayout;
    top->addLayout(settings);
    top->addLayout(buttons);
    top->addStretch();
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(top);
    layout->addLayout(figures);
    layout->addWidget(Note.widget());
    layout->addWidget(Plot, 1);
    // A pane, not a layout, so that hidden it leaves no share of the height empty.
    SweepPane = new QWidget(w);
    auto *sweepRow = new QHBoxLayout(SweepPane);
    sweepRow->setContentsMargins(0, 0, 0, 0);
    sweepRow->addWidget(SweepTable.widget(), 3);
    sweepRow->addWidget(SweepGraph, 2);
    // Stretch 2 against the plot's 1: when both are visible, which takes sweep results and a mode
    // other than sweep, the pane gets about two thirds of the spare height.
    layout->addWidget(SweepPane, 2);

    // These come last because they touch the plots and the pane created above.
    showtitle();
    showfigures();
    showsweep();
    showrunning();
}

// The close is not refused: cancel stays untouched. The sweep is stopped before the run beneath it
// is cut, and the run is given the reason for its end.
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
    // Sweep mode has to branch off before the cast to LinkMode below, which is meant for the
    // list's first three entries. Their order in the list must therefore match the values of
    // LinkMode.
    if (Mode.ListIndex() == kSweepMode) {
        startsweep();
        return;
    }
    LinkSettings settings;
    settings.packetBytes = PacketBytes.Value();
    settings.intervalMs = Interval.Value();
    settings.packets = quint32(Packets.Value());
    settings.mode = static_cast<LinkMode>(Mode.ListIndex());
    if (const auto failure = m_link.start(settings)) {
        msgbox::MsgBox(*failure);
        return;
    }
    showtitle();
    showrunning();
}

void linktest::Stop_Click() {
    // While a sweep is under way the stop goes to the sweep and not just to the run of its present
    // step.
    if (m_sweep.running())
        m_sweep.stop();
    else
        run().stop();
}

void linktest::Mode_Click() {
    showsweep();
}

// Parses the text, saves it, then starts. A parse error ends the attempt before anything is saved
// or started.
void linktest::startsweep() {
    const std::optional<QList<SweepStep>> steps = sweepsteps::parse(SweepSteps.Text());
    if (!steps) {
        msgbox::MsgBox(QStringLiteral("扫描步骤有误：每步写作“包长/间隔”，包长 16 至 1024，"
                                      "间隔 10 至 60000 毫秒，以空格分开。"));
        return;
    }
    // A failed save is reported but does not prevent the sweep; only the next load of the window
    // would miss these steps.
    if (const auto failure = sweepsteps::save(sweepsteps::defaultFile(), *steps))
        msgbox::MsgBox(*failure);
    const auto packets = quint32(Packets.Value());
    // A count of 0 means until stopped, which would give a step no end, so 100 packets are used
    // instead. A count of 250 is passed on as it is.
    if (const auto failure = m_sweep.start(*steps, packets ? packets : 100)) {
        msgbox::MsgBox(*failure);
        return;
    }
    showtitle();
    showrunning();
}

// Rebuilds the whole table from the results at each call. It uses the plot widgets unchecked, so
// the window must be loaded.
void linktest::showsweep() {
    const std::vector<SweepResult> &results = m_sweep.results();
    const std::optional<int> saturation = m_sweep.saturation();
    QList<QStringList> rows;
    // An empty saturation equals no row number, so without one no row is marked. With saturation 2
    // the third row is.
    for (size_t row = 0; row < results.size(); ++row)
        rows << figuretexts::sweepRow(results[row], saturation == int(row));
    SweepTable.setRows(rows, saturation);
    // The sweep's table and plot where there is a sweep to show; in 扫描 they take the place of
    // the test's own plot, which the figures of the step under way stand for.
    const bool sweeping = Mode.ListIndex() == kSweepMode;
    const bool shown = sweeping || !results.empty();
    Plot->setVisible(!sweeping);
    SweepPane->setVisible(shown);
    SweepGraph->update();
}

void linktest::Export_Click() {
    const QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("导出"),
                                                      QStringLiteral("链路测试.csv"),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    if (const auto failure = exportcsv(path))
        msgbox::MsgBox(*failure);
}

// The sweep's lines go into the same file as the run's. The path is remembered only after success,
// so a failed export leaves the last good file as the one the report names.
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

// Gathers the run, the module's answers and the sweep, if it has results, into one TestReport and
// passes it to the writer. Nothing is read from the controls, so edits made since the test do not
// reach the report.
std::optional<QString> linktest::writereport(const QString &path) {
    TestReport report;
    report.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    report.port = run().portHead();
    report.module = m_link.moduleAnswers();
    // The run's head begins with the port's part, which is already stored on its own; skipping as
    // many characters as that has leaves the settings.
    report.settings = run().head().mid(report.port.size());
    report.figures = figuretexts::of(run().figures(), run().settings().mode);
    // Drawn afresh at a size of its own: the window's may be narrow, or hidden in 扫描.
    report.plot = QImage(1200, 400, QImage::Format_RGB32);
    // A QImage built from a size has uninitialised pixels, so it must be filled before drawing.
    report.plot.fill(Qt::white);
    {
        // The block ends the painter, and with it the painting, before the image is used further.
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
    // Empty until an export has succeeded.
    report.csvFile = m_exported;
    return writeTestReport(path, report, fonts::songti(9));
}

// Relies on figuretexts::of() returning at least kFigureCount texts, in the order of the labels.
void linktest::showfigures() {
    const QStringList texts = figuretexts::of(run().figures(), run().settings().mode);
    for (int i = 0; i < kFigureCount; ++i)
        Figures[size_t(i)].setCaption(texts[i]);
    Note.setCaption(run().note());
    Plot->update();
}

void linktest::showrunning() {
    // Either one counts as running, so the settings stay locked while a sweep is under way even if
    // no run is active at that moment.
    const bool running = run().running() || m_sweep.running();
    Start.setEnabled(!running);
    Stop.setEnabled(running);
    for (Control *setting :
         std::initializer_list<Control *>{&PacketBytes, &Interval, &Packets, &Mode, &SweepSteps})
        setting->widget()->setEnabled(!running);
}
