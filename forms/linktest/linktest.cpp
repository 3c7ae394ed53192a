#include "forms/linktest/linktest.h"

#include "forms/comport/comport.h"
#include "forms/demo/demo.h"
#include "forms/linktest/lossplot.h"
#include "forms/portnotopen.h"
#include "serial/linesettings.h"
#include "serial/portregistry.h"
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

QString ms(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QStringLiteral("-");
}

// "22.5 % (17.3–28.8 %)": the rate and its 95 % interval.
QString lossText(double percent, const std::optional<LossInterval> &interval) {
    QString text = QStringLiteral("%1 %").arg(percent, 0, 'f', 1);
    if (interval)
        text += QStringLiteral(" (%1–%2 %)")
                    .arg(interval->lowPercent, 0, 'f', 1)
                    .arg(interval->highPercent, 0, 'f', 1);
    return text;
}

QString runsText(const LossRuns &runs) {
    QStringList bins;
    const auto counts = runs.histogram();
    for (int i = 0; i < LossRuns::kBins; ++i)
        bins << QStringLiteral("%1:%2")
                    .arg(QString::fromUtf8(LossRuns::kBinNames[size_t(i)]))
                    .arg(counts[size_t(i)]);
    return QStringLiteral("连续丢包 最长 %1 次数 %2（%3）")
        .arg(runs.longest())
        .arg(runs.count())
        .arg(bins.join(u' '));
}

QString directionText(const QString &way, const std::optional<DirectionFigures> &d) {
    if (!d)
        return way + QStringLiteral(" -");
    return QStringLiteral("%1 到达 %2/%3 丢包率 %4")
        .arg(way)
        .arg(d->arrived)
        .arg(d->counted)
        .arg(lossText(d->lossPercent, d->interval));
}

} // namespace

linktest &linktest::instance() {
    static linktest *form = Form::adopt(new linktest);
    return *form;
}

linktest::linktest()
    : Form(QStringLiteral("链路测试"), 9000, 7800),
      m_run([this](const QByteArray &packet) { writepacket(packet); },
            [] { return port().pendingOutput(); }) {
    QObject::connect(&m_run, &LinkRun::changed, this, [this] {
        if (isLoaded())
            showFigures();
    });
    QObject::connect(&m_run, &LinkRun::finished, this, [this] {
        QObject::disconnect(m_arrivals);
        if (isLoaded())
            showRunning();
    });
    QObject::connect(&port(), &MSComm::portClosed, this, [this] {
        if (!demo::instance().isLoaded())
            portended(QStringLiteral("主窗口已关闭，串口随之关闭"));
        else if (comport::instance().isLoaded())
            portended(QStringLiteral("打开了“串口配置”，串口已关闭"));
        else
            portended(QStringLiteral("串口已关闭"));
    });
    QObject::connect(&port(), &MSComm::portLost, this, [this](const QString &reason) {
        portended(QStringLiteral("串口设备已断开（%1）").arg(reason));
    });
    QObject::connect(&port(), &MSComm::portOpened, this, [this] { showTitle(); });
}

void linktest::writepacket(const QByteArray &packet) {
    // The port went before its signal came: a box about a lost device holds that signal back
    // until it is answered, and the test must not run on beneath it.
    if (!port().PortOpen())
        m_run.cut(QStringLiteral("串口已不再打开"), true);
    else
        writePayload(packet);
}

void linktest::portended(const QString &reason) {
    m_run.cut(reason);
    if (isLoaded())
        showFigures();
}

void linktest::showTitle() {
    if (isLoaded())
        window()->setWindowTitle(QStringLiteral("链路测试 - COM%1").arg(port().CommPort()));
}

QStringList linktest::exporthead() const {
    const MSComm &comm = port();
    const QString target = PortRegistry::instance().targetOf(comm.CommPort());
    QStringList head{QStringLiteral("串口,COM%1").arg(comm.CommPort()),
                     QStringLiteral("设备,%1").arg(target),
                     QStringLiteral("波特率,%1").arg(describeLineSettings(comm.lineSettings()))};
    // A simulated module's channel options, as the port was mapped ("sim:lab?loss=20").
    if (const qsizetype options = target.indexOf(u'?'); options >= 0)
        head << QStringLiteral("信道选项,%1").arg(target.mid(options + 1));
    return head;
}

void linktest::Form_Load() {
    QWidget *w = window();
    PacketBytes = spinBox(w, testpacket::kMinLength, testpacket::kMaxLength, 32);
    Interval = spinBox(w, 10, 60'000, 1000);
    Packets = spinBox(w, 0, 1'000'000'000, 100);
    Packets->setSpecialValueText(QStringLiteral("0（直到停止）"));
    Mode = new QComboBox(w);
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
    for (int i = 0; i < kFigureCount; ++i) {
        Figures[i] = new QLabel(w);
        Figures[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Four a row; the round trips (the tenth) take two cells, the runs and each direction
        // a row of their own.
        if (i > 10) {
            figures->addWidget(Figures[i], i - 8, 0, 1, 4);
            continue;
        }
        const int at = i < 10 ? i : i + 1;
        figures->addWidget(Figures[i], at / 4, at % 4, 1, i == 9 ? 2 : 1);
    }
    Note = new QLabel(w);
    Note->setWordWrap(true);
    Note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Plot = new LossPlot(m_run.plot(), w);

    auto *top = new QHBoxLayout;
    top->addLayout(settings);
    top->addLayout(buttons);
    top->addStretch();
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(top);
    layout->addLayout(figures);
    layout->addWidget(Note);
    layout->addWidget(Plot, 1);

    QObject::connect(Start, &QPushButton::clicked, this, [this] { Start_Click(); });
    QObject::connect(Stop, &QPushButton::clicked, this, [this] { Stop_Click(); });
    QObject::connect(Export, &QPushButton::clicked, this, [this] { Export_Click(); });
    showTitle();
    showFigures();
    showRunning();
}

void linktest::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    m_run.cut(QStringLiteral("链路测试窗口已关闭"));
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
    QObject::disconnect(m_arrivals);
    m_run.setHead(exporthead());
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
    showTitle();
    showRunning();
}

void linktest::Stop_Click() {
    m_run.stop();
}

void linktest::Export_Click() {
    const QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("导出"),
                                                      QStringLiteral("链路测试.csv"),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    if (const auto failure = m_run.exportTo(path))
        msgbox::MsgBox(*failure);
}

QStringList linktest::figureTexts(const LinkFigures &f, LinkMode mode) {
    QString trips = QStringLiteral("时延 -");
    if (mode == LinkMode::Send)
        trips = QStringLiteral("时延 最小/中位/平均/最大/95%：%1/%2/%3/%4/%5 ms")
                    .arg(ms(f.roundTripLeast), ms(f.roundTripMedian),
                         f.roundTripMean ? QString::number(*f.roundTripMean, 'f', 1)
                                         : QStringLiteral("-"),
                         ms(f.roundTripMost), ms(f.roundTrip95));
    return {QStringLiteral("已发 %1").arg(f.sent),
            QStringLiteral("已收 %1").arg(f.received),
            QStringLiteral("丢失 %1").arg(f.lost),
            QStringLiteral("重复 %1").arg(f.duplicates),
            QStringLiteral("乱序 %1").arg(f.outOfOrder),
            QStringLiteral("误码 %1").arg(f.crcErrors),
            QStringLiteral("迟到 %1").arg(f.late),
            QStringLiteral("在途 %1").arg(f.inFlight),
            QStringLiteral("丢包率 ") + lossText(f.lossPercent, f.lossInterval),
            trips,
            QStringLiteral("吞吐量 %1 字节/秒").arg(f.bytesPerSecond, 0, 'f', 0),
            runsText(f.lossRuns),
            directionText(QStringLiteral("去程"), f.outbound),
            directionText(QStringLiteral("回程"), f.inbound)};
}

void linktest::showFigures() {
    const QStringList texts = figureTexts(m_run.figures(), m_run.settings().mode);
    for (int i = 0; i < kFigureCount; ++i)
        if (Figures[i])
            Figures[i]->setText(texts[i]);
    if (Note)
        Note->setText(m_run.note());
    if (Plot)
        Plot->update();
}

void linktest::showRunning() {
    const bool running = m_run.running();
    Start->setEnabled(!running);
    Stop->setEnabled(running);
    for (QWidget *setting : {static_cast<QWidget *>(PacketBytes), static_cast<QWidget *>(Interval),
                             static_cast<QWidget *>(Packets), static_cast<QWidget *>(Mode)})
        setting->setEnabled(!running);
}
