/*
 * Runs a link test over the main window's serial port and shows how it goes. Start_Click copies
 * the controls into a LinkSettings, starts m_run and connects the port's arrivals to it; m_run
 * writes packets through writePayload and answers with its changed and finished signals, which
 * refresh the labels, the plot and the enabled state of the controls. m_run belongs to the form,
 * not to the window, so those two handlers ask isLoaded() before they touch a control. The Stop
 * button, closing the window, and the port closing or being lost all end in m_run.stop().
 */
#include "forms/linktest/linktest.h"

#include "forms/demo/demo.h"
#include "forms/linktest/lossplot.h"
#include "forms/portnotopen.h"
#include "toolkit/msgbox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

MSComm &port() {
    return demo::instance().MSComm1;
}

// A test packet goes out as any payload does: DTR low, the bytes, DTR raised.
void writePayload(const QByteArray &packet) {
    MSComm &comm = port();
    comm.setDTREnable(false);
    comm.setOutput(packet);
    comm.setDTREnable(true);
}

QSpinBox *spinBox(QWidget *parent, int least, int most, int value) {
    auto *box = new QSpinBox(parent);
    box->setRange(least, most);
    box->setValue(value);
    return box;
}

// An absent value shows as "-", which keeps "nothing measured" apart from a measured 0.
QString ms(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QStringLiteral("-");
}

} // namespace

linktest &linktest::instance() {
    static linktest *form = Form::adopt(new linktest);
    return *form;
}

linktest::linktest()
    : Form(QStringLiteral("链路测试"), 9000, 7800),
      m_run(writePayload, [] { return port().pendingOutput(); }) {
    // These connections are made once, in the constructor; in Form_Load each reopening of the
    // window would add another set.
    QObject::connect(&m_run, &LinkRun::changed, this, [this] {
        if (isLoaded())
            showFigures();
    });
    // A finished run drops its arrivals connection first, so later bytes on the port no longer
    // reach it.
    QObject::connect(&m_run, &LinkRun::finished, this, [this] {
        QObject::disconnect(m_arrivals);
        if (isLoaded())
            showRunning();
    });
    QObject::connect(&port(), &MSComm::portClosed, this, [this] { m_run.stop(); });
    QObject::connect(&port(), &MSComm::portLost, this, [this] { m_run.stop(); });
}

// Builds the controls anew at each load. showFigures() and showRunning() come last because
// showRunning() dereferences the buttons and settings without a check.
void linktest::Form_Load() {
    QWidget *w = window();
    PacketBytes = spinBox(w, testpacket::kMinLength, testpacket::kMaxLength, 32);
    Interval = spinBox(w, 10, 60'000, 1000);
    Packets = spinBox(w, 0, 1'000'000'000, 100);
    // Qt shows this text instead of the number when the box stands at its minimum, here 0.
    Packets->setSpecialValueText(QStringLiteral("0（直到停止）"));
    Mode = new QComboBox(w);
    // The order of the items must match the values of LinkMode, because Start_Click casts the
    // chosen index straight to that type.
    Mode->addItems({QStringLiteral("发送"), QStringLiteral("回送"), QStringLiteral("接收")});
    Start = new QPushButton(QStringLiteral("开始(&S)"), w);
    Stop = new QPushButton(QStringLiteral("停止(&T)"), w);
    Export = new QPushButton(QStringLiteral("导出…"), w);

    auto *settings = new QFormLayout;
    settings->addRow(QStringLiteral("包长"), PacketBytes);
    settings->addRow(QStringLiteral("间隔(ms)"), Interval);
    settings->addRow(QStringLiteral("包数"), Packets);
    settings->addRow(QStringLiteral("模式"), Mode);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(Start);
    buttons->addWidget(Stop);
    buttons->addWidget(Export);
    buttons->addStretch();
    auto *figures = new QGridLayout;
    // Fills a grid of three rows by three: label 5 goes to row 1, column 2. The index is also the
    // position in figureTexts().
    for (int i = 0; i < 9; ++i) {
        Figures[i] = new QLabel(w);
        Figures[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->addWidget(Figures[i], i / 3, i % 3);
    }
    // The plot refers to the run's own ring, so a new sample needs no copying, just the update()
    // in showFigures().
    Plot = new LossPlot(m_run.plot(), w);

    auto *top = new QHBoxLayout;
    top->addLayout(settings);
    top->addLayout(buttons);
    top->addStretch();
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(top);
    layout->addLayout(figures);
    layout->addWidget(Plot, 1);

    QObject::connect(Start, &QPushButton::clicked, this, [this] { Start_Click(); });
    QObject::connect(Stop, &QPushButton::clicked, this, [this] { Stop_Click(); });
    QObject::connect(Export, &QPushButton::clicked, this, [this] { Export_Click(); });
    showFigures();
    showRunning();
}

void linktest::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    m_run.stop();
}

void linktest::Start_Click() {
    MSComm &comm = port();
    if (!comm.PortOpen()) {
        msgbox::MsgBox(kPortNotOpen);
        return;
    }
    LinkSettings settings;
    settings.packetBytes = PacketBytes->value();
    settings.intervalMs = Interval->value();
    settings.packets = quint32(Packets->value());
    settings.mode = static_cast<LinkMode>(Mode->currentIndex());
    // Removes a connection left by an earlier start, so the run cannot get the same bytes twice.
    // If start() then fails, nothing is connected and the controls stay as they were.
    QObject::disconnect(m_arrivals);
    if (const auto failure = m_run.start(settings)) {
        msgbox::MsgBox(*failure);
        return;
    }
    // Payload only: the module's replies come with DSR asserted.
    m_arrivals =
        QObject::connect(&comm, &MSComm::arrived, this, [this](const QByteArray &bytes, bool dsr) {
            if (!dsr)
                m_run.received(bytes);
        });
    showRunning();
}

void linktest::Stop_Click() {
    m_run.stop();
}

void linktest::Export_Click() {
    const QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("导出"),
                                                      QStringLiteral("链路测试.csv"),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    // A cancelled dialog returns an empty path.
    if (path.isEmpty())
        return;
    if (const auto failure = m_run.exportTo(path))
        msgbox::MsgBox(*failure);
}

// Returns exactly nine texts in the order of the labels, since showFigures() indexes 0 to 8.
// Round-trip times appear in Send mode alone; the other modes show "-". The mean keeps one
// decimal, so 12.34 shows as 12.3.
QStringList linktest::figureTexts(const LinkFigures &f, LinkMode mode) {
    QString trips = QStringLiteral("时延 -");
    if (mode == LinkMode::Send)
        trips = QStringLiteral("时延 最小/平均/最大/95%：%1/%2/%3/%4 ms")
                    .arg(ms(f.roundTripLeast),
                         f.roundTripMean ? QString::number(*f.roundTripMean, 'f', 1)
                                         : QStringLiteral("-"),
                         ms(f.roundTripMost), ms(f.roundTrip95));
    return {QStringLiteral("已发 %1").arg(f.sent),
            QStringLiteral("已收 %1").arg(f.received),
            QStringLiteral("丢失 %1").arg(f.lost),
            QStringLiteral("重复 %1").arg(f.duplicates),
            QStringLiteral("乱序 %1").arg(f.outOfOrder),
            QStringLiteral("误码 %1").arg(f.crcErrors),
            QStringLiteral("丢包率 %1%").arg(f.lossPercent, 0, 'f', 1),
            trips,
            QStringLiteral("吞吐量 %1 字节/秒").arg(f.bytesPerSecond, 0, 'f', 0)};
}

void linktest::showFigures() {
    const QStringList texts = figureTexts(m_run.figures(), m_run.settings().mode);
    for (int i = 0; i < 9; ++i)
        if (Figures[i])
            Figures[i]->setText(texts[i]);
    if (Plot)
        Plot->update();
}

// Start_Click reads the settings once, so they are locked while a run goes on; what the controls
// show then stays what the run was started with.
void linktest::showRunning() {
    const bool running = m_run.running();
    Start->setEnabled(!running);
    Stop->setEnabled(running);
    for (QWidget *setting : {static_cast<QWidget *>(PacketBytes), static_cast<QWidget *>(Interval),
                             static_cast<QWidget *>(Packets), static_cast<QWidget *>(Mode)})
        setting->setEnabled(!running);
}
