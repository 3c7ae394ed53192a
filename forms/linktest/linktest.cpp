#include "forms/linktest/linktest.h"

#include "forms/comport/comport.h"
#include "forms/demo/demo.h"
#include "forms/linktest/lossplot.h"
#include "forms/portnotopen.h"
#include "linktest/figuretexts.h"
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
    : Form(QStringLiteral("链路测试"), 9000, 7800), m_link(port(), PortRegistry::instance()) {
    m_link.setClosedReason([] {
        if (!demo::instance().isLoaded())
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
    Plot = new LossPlot(run().plot(), w);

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
    run().cut(QStringLiteral("链路测试窗口已关闭"));
}

void linktest::Start_Click() {
    if (!port().PortOpen()) {
        msgbox::MsgBox(kPortNotOpen);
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
    run().stop();
}

void linktest::Export_Click() {
    const QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("导出"),
                                                      QStringLiteral("链路测试.csv"),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    if (const auto failure = run().exportTo(path))
        msgbox::MsgBox(*failure);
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
    const bool running = run().running();
    Start->setEnabled(!running);
    Stop->setEnabled(running);
    for (QWidget *setting : {static_cast<QWidget *>(PacketBytes), static_cast<QWidget *>(Interval),
                             static_cast<QWidget *>(Packets), static_cast<QWidget *>(Mode)})
        setting->setEnabled(!running);
}
