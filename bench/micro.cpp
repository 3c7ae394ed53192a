// In-process costs of the receive, entry and send routines, without a device or a window.

#include "forms/demo/logic/datasender.h"
#include "forms/demo/logic/demostate.h"
#include "forms/demo/logic/receivedispatcher.h"
#include "forms/demo/logic/replyparser.h"
#include "forms/demo/logic/statustext.h"
#include "hex/hexkeyfilter.h"
#include "hex/hextext.h"
#include "hex/parsehex.h"
#include "log/sessionlog.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "sim/biterrors.h"
#include "sim/gilbertelliott.h"
#include "sim/halfduplex.h"
#include "support/installbackend.h"
#include "support/scriptedport.h"
#include "text/textcontrol.h"
#include "toolkit/entrybox.h"
#include "toolkit/fonts.h"
#include "toolkit/form.h"
#include "toolkit/statuslabel.h"
#include "toolkit/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

QString hexText(int bytes) {
    std::mt19937 random(1);
    QString text;
    text.reserve(bytes * 3);
    for (int i = 0; i < bytes; ++i) {
        text += hextext(static_cast<uint8_t>(random()));
        text += u':';
    }
    return text;
}

void BM_parsehex(benchmark::State &state) {
    const QString text = hexText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        parsehex(text);
        benchmark::DoNotOptimize(hexbuf.constData());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_parsehex)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_hextext(benchmark::State &state) {
    uint8_t value = 0;
    for (auto _ : state) {
        QString pair = hextext(value++);
        benchmark::DoNotOptimize(pair.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hextext);

// Typing hex digits into a send area that holds up to a screenful.
void BM_hexkeyfilter(benchmark::State &state) {
    TextBuffer box;
    static const int16_t keys[] = {'d', '7', 'E', 'f', '0', '9', 'x', 8};
    int i = 0;
    for (auto _ : state) {
        int16_t key = keys[i++ & 7];
        hexkeyfilter(key, box);
        if (box.textLength() > 3000)
            box.setText(QString());
        benchmark::DoNotOptimize(key);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hexkeyfilter);

// Keeps nothing of what is sent: the cost measured is the sender's own.
class DiscardPort : public PortBackend {
public:
    QString name() const override { return QStringLiteral("discard"); }
    std::optional<CommError> open(const LineSettings &) override {
        m_open = true;
        return std::nullopt;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &bytes) override { m_written += bytes.size(); }
    void setDtr(bool) override {}
    bool dsr() const override { return false; }
    qint64 m_written = 0;

private:
    bool m_open = false;
};

class BufferOutputs : public ReplyOutputs {
public:
    TextControl &field(int number) override { return fields[(number - 1) & 3]; }
    TextControl &replyArea() override { return reply; }
    void statusMessage(const QString &) override { ++statuses; }
    void setFlushTimer(bool) override {}
    TextBuffer fields[4];
    TextBuffer reply;
    int statuses = 0;
};

// A serial control on a scripted port of its own, opened as the tool opens it: a receive event
// for every byte, one byte a read.
struct ScriptedLink {
    explicit ScriptedLink(int32_t inputMode) : comm(registry) {
        auto owned = std::make_unique<ScriptedPort>();
        port = owned.get();
        installBackend(registry, 1, std::move(owned));
        comm.setRThreshold(1);
        comm.setInputLen(1);
        comm.setInputMode(inputMode);
        comm.setPortOpen(true);
    }
    PortRegistry registry;
    ScriptedPort *port = nullptr;
    MSComm comm;
};

// Every query reply in turn: frequency, identity, destination, version.
QByteArray replyStream(int frames) {
    static const QByteArray replies[] = {
        QByteArray::fromHex("d7ef010203040506"),
        QByteArray::fromHex("d7f412ab"),
        QByteArray::fromHex("d7e3cd34"),
        QByteArray("\xd7\xec"
                   "V1.0-abc",
                   10),
    };
    QByteArray stream;
    for (int i = 0; i < frames; ++i)
        stream += replies[i & 3];
    return stream;
}

void BM_replyparser(benchmark::State &state) {
    ScriptedLink link(MSComm::comInputModeText);
    MSComm &comm = link.comm;
    ScriptedPort &port = *link.port;
    DemoState demoState;
    BufferOutputs outputs;
    TextBuffer receiveArea;
    QObject::connect(&comm, &MSComm::OnComm, [&] {
        dispatchreceive(comm, demoState, receiveArea, [&] { replystep(comm, demoState, outputs); });
    });
    const QByteArray stream = replyStream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const quint64 target = comm.bytesTaken() + stream.size();
        port.arrive(stream, true);
        while (comm.bytesTaken() < target)
            QCoreApplication::processEvents();
    }
    if (outputs.fields[3].Text() != QStringLiteral("V1.0-abc"))
        state.SkipWithError("the parser did not read the version reply");
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_replyparser)->Arg(1000);

// The receive area's own path, in both forms, without a widget.
void BM_displayreceived(benchmark::State &state) {
    const bool hex = state.range(0) == 1;
    ScriptedLink link(hex ? MSComm::comInputModeBinary : MSComm::comInputModeText);
    MSComm &comm = link.comm;
    ScriptedPort &port = *link.port;
    DemoState demoState;
    demoState.recvmode = !hex;
    TextBuffer receiveArea;
    QObject::connect(&comm, &MSComm::OnComm,
                     [&] { dispatchreceive(comm, demoState, receiveArea, [] {}); });
    QByteArray chunk;
    std::mt19937 random(2);
    for (int i = 0; i < 4096; ++i)
        chunk += hex ? char(random())
                     : "0123456789abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTU\r\n"[i % 62];
    for (auto _ : state) {
        const quint64 target = comm.bytesTaken() + chunk.size();
        port.arrive(chunk, false);
        while (comm.bytesTaken() < target)
            QCoreApplication::processEvents();
    }
    if (receiveArea.textLength() >= receivearea::kCutAt)
        state.SkipWithError("the receive area grew past its cut");
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(BM_displayreceived)->Arg(0)->Arg(1)->ArgName("hex");

// The session log's share of the receive path: received bytes into lines in its file.
void BM_sessionlog(benchmark::State &state) {
    QTemporaryDir dir;
    SessionLog log;
    if (log.start(dir.filePath(QStringLiteral("bench.log")))) {
        state.SkipWithError("cannot open the log");
        return;
    }
    const bool hex = state.range(0) == 1;
    QByteArray chunk;
    std::mt19937 random(3);
    for (int i = 0; i < 4096; ++i)
        chunk += hex ? char(random())
                     : "0123456789abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTU\r\n"[i % 62];
    for (auto _ : state)
        log.traffic(logline::Kind::PayloadReceived, chunk);
    log.stop();
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(BM_sessionlog)->Arg(0)->Arg(1)->ArgName("random");

// A full receive buffer waiting behind a status box, then taken as the window takes it: the
// longest receive event (how long the window stays frozen) is the figure that matters. 0: text
// in the character form, 1: bytes in the hex form, 2: bytes under DSR that the parser skips.
void BM_backlog(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    ScriptedLink link(kind == 0 ? MSComm::comInputModeText : MSComm::comInputModeBinary);
    MSComm &comm = link.comm;
    ScriptedPort &port = *link.port;
    DemoState demoState;
    demoState.recvmode = kind == 0;
    BufferOutputs outputs;
    TextBuffer receiveArea;
    qint64 longestNs = 0;
    QObject::connect(&comm, &MSComm::OnComm, [&] {
        QElapsedTimer event;
        event.start();
        dispatchreceive(comm, demoState, receiveArea, [&] { replystep(comm, demoState, outputs); });
        longestNs = std::max(longestNs, event.nsecsElapsed());
    });
    std::mt19937 random(3);
    QByteArray backlog(ReceiveBuffer::kCapacity, '\0');
    for (char &byte : backlog)
        byte = kind == 1 ? char(random()) : kind == 2 ? char(0x55) : char(0x20 + random() % 0x5F);
    for (auto _ : state) {
        const quint64 target = comm.bytesTaken() + backlog.size();
        port.arrive(backlog, kind == 2);
        while (comm.bytesTaken() < target)
            QCoreApplication::processEvents();
    }
    state.counters["longest_event_ms"] = double(longestNs) / 1e6;
    state.SetBytesProcessed(state.iterations() * backlog.size());
}
BENCHMARK(BM_backlog)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind")->Unit(benchmark::kMillisecond);

QString sendText(int characters) {
    static const QString line =
        QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\r\n");
    QString text;
    while (text.size() < characters)
        text += line;
    text.truncate(characters);
    return text;
}

void BM_stagebytes(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(kStagingFile);
    const QByteArray bytes = sendText(static_cast<int>(state.range(0))).toLatin1();
    for (auto _ : state) {
        QByteArray back = stagebytes(bytes, path);
        benchmark::DoNotOptimize(back.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_stagebytes)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_senddata(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(kStagingFile);
    PortRegistry registry;
    auto owned = std::make_unique<DiscardPort>();
    DiscardPort &port = *owned;
    installBackend(registry, 1, std::move(owned));
    MSComm comm(registry);
    comm.setPortOpen(true);
    DemoState demoState;
    const QString text = sendText(static_cast<int>(state.range(0)));
    for (auto _ : state)
        senddata(comm, demoState, text, path);
    if (port.m_written != state.iterations() * state.range(0))
        state.SkipWithError("not every byte was sent");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_senddata)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A window with one send area, as the main window has it, for the cost of a key.
class SendAreaWindow : public Form {
public:
    // In hex form typed keys pass through the hex filter.
    explicit SendAreaWindow(bool hexForm = false)
        : Form(QStringLiteral("发送"), 4200, 4200),
          Text2(*this, {120, 120, 3585, 3855, 0, 10.5}, EntryBox::VerticalScrollBar) {
        if (hexForm)
            Text2.KeyPress = [this](int16_t &key) { hexkeyfilter(key, Text2); };
    }
    EntryBox Text2;
};

// Types keys into the shown send area: a letter, then Backspace, each with the redraw after it.
void typeKeys(benchmark::State &state, EntryBox &area, qsizetype length) {
    QWidget *widget = area.widget();
    widget->setFocus();
    int typed = 0;
    for (auto _ : state) {
        const bool backspace = typed++ % 2 == 1;
        QKeyEvent press(QEvent::KeyPress, backspace ? Qt::Key_Backspace : Qt::Key_A, Qt::NoModifier,
                        backspace ? QStringLiteral("\b") : QStringLiteral("a"));
        QApplication::sendEvent(widget, &press);
        QCoreApplication::processEvents();
    }
    if (std::abs(area.textLength() - length) > 3)
        state.SkipWithError("the keys did not reach the send area");
    state.SetItemsProcessed(state.iterations());
}

// One key typed into a send area that holds about 1 MB, through the widget's own key handling
// and the redraw that follows, in character form and through the hex filter.
void BM_sendAreaKey(benchmark::State &state) {
    const bool hexForm = state.range(0) == 1;
    SendAreaWindow window(hexForm);
    const QString text = hexForm ? hexText(350000) : sendText(1 << 20);
    window.Text2.setText(text);
    window.Text2.setSelStart(window.Text2.textLength());
    window.Show();
    QCoreApplication::processEvents();
    typeKeys(state, window.Text2, text.size());
    window.Unload();
}
BENCHMARK(BM_sendAreaKey)->Arg(0)->Arg(1)->ArgName("hex")->Unit(benchmark::kMillisecond);

// One key typed in the middle of a single line of about 1 MB in character form.
void BM_sendAreaKeyMidLine(benchmark::State &state) {
    SendAreaWindow window;
    const QString text = hexText(350000);
    window.Text2.setText(text);
    window.Text2.setSelStart(static_cast<int>(text.size() / 2));
    window.Show();
    QCoreApplication::processEvents();
    typeKeys(state, window.Text2, text.size());
    window.Unload();
}
BENCHMARK(BM_sendAreaKeyMidLine)->Unit(benchmark::kMillisecond);

// A paste of about 100 kB into the empty shown send area by Ctrl+V, with the redraw after it, in
// either form as it came (the hex filter takes typed keys only). The target: 200 ms in either
// form.
void BM_sendAreaPaste(benchmark::State &state) {
    const bool hexForm = state.range(0) == 1;
    SendAreaWindow window(hexForm);
    const QString text = hexForm ? hexText(100000 / 3) : sendText(100000);
    QApplication::clipboard()->setText(text);
    window.Show();
    QCoreApplication::processEvents();
    QWidget *widget = window.Text2.widget();
    widget->setFocus();
    for (auto _ : state) {
        state.PauseTiming();
        window.Text2.setText(QString());
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(widget, &paste);
        QCoreApplication::processEvents();
    }
    if (window.Text2.Text() != text)
        state.SkipWithError("the send area does not hold what was pasted");
    state.SetBytesProcessed(state.iterations() * text.size());
    window.Unload();
}
BENCHMARK(BM_sendAreaPaste)->Arg(0)->Arg(1)->ArgName("hex")->Unit(benchmark::kMillisecond);

// A window with the main window's status line.
class StatusLineWindow : public Form {
public:
    StatusLineWindow()
        : Form(QStringLiteral("状态"), 10065, 6720),
          statusLabel(*this, {390, 6240, 9195, 330, -1, 9}) {}
    StatusLabel statusLabel;
};

// One change of the status line while bytes flow (the counts grow), with the redraw after it.
void BM_statusLineChange(benchmark::State &state) {
    StatusLineWindow window;
    window.Show();
    QCoreApplication::processEvents();
    StatusFacts facts;
    facts.open = true;
    facts.port = 2;
    facts.device = QStringLiteral("/dev/ttyUSB0");
    facts.settings = QStringLiteral("115200,n,8,1");
    facts.modemLines = true;
    facts.dtr = true;
    for (auto _ : state) {
        facts.received += 2880;
        facts.replies += 1;
        window.statusLabel.setText(statustext(facts));
        window.statusLabel.widget()->repaint();
    }
    if (!window.statusLabel.shownText().contains(groupedcount(facts.received)))
        state.SkipWithError("the line does not show the count");
    state.SetItemsProcessed(state.iterations());
    window.Unload();
}
BENCHMARK(BM_statusLineChange)->Unit(benchmark::kMicrosecond);

// One redraw of a receive view of the receive area's size and font that holds `held` lines, after
// `lines` new lines came and as many went off its head, the caret at the end: the view that keeps
// what it drew (scrolls it and paints the new rows) against the one that repaints all.
void BM_receiveViewFrame(benchmark::State &state) {
    const bool keeps = state.range(0) != 0;
    const int lines = static_cast<int>(state.range(1));
    const int held = static_cast<int>(state.range(2));
    TextView view;
    view.setFont(fonts::songti(10.5)); // the receive area's font
    view.resize(240, 260);
    view.setKeepsDrawing(keeps);
    view.show();
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog %1\n");
    QString text;
    for (int i = 0; i < held; ++i)
        text += line.arg(i);
    view.setText(text);
    view.scrollToEnd();
    QCoreApplication::processEvents();
    const quint64 painted = view.rowsPainted();
    int next = held;
    for (auto _ : state) {
        QString tail;
        for (int i = 0; i < lines; ++i)
            tail += line.arg(next++);
        view.dropHeadAndAppend(view.headLength(lines), tail);
        view.setSelection(view.length(), view.length());
        view.scrollToEnd();
        QCoreApplication::processEvents();
    }
    state.counters["rows_a_frame"] =
        static_cast<double>(view.rowsPainted() - painted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_receiveViewFrame)
    ->ArgsProduct({{0, 1}, {1, 20}, {40, 10000}})
    ->ArgNames({"keeps", "lines", "held"})
    ->Unit(benchmark::kMicrosecond);

// What a simulated channel's faults add to each burst a module sends or hears, at the link
// test's load (a packet every 10 ms): the fade's state, the bit errors of a 1 024-byte packet,
// and the half-duplex receiver's look at what else is on the air.
void BM_fadeBurst(benchmark::State &state) {
    GilbertElliott fade(2000, 300, 0, 1);
    QRandomGenerator draw(1);
    fade.restart(0, draw);
    qint64 atUs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fade.loses(atUs, draw));
        atUs += 10'000;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fadeBurst);

void BM_bitErrors(benchmark::State &state) {
    QRandomGenerator draw(1);
    const double rate = 1.0 / double(state.range(0));
    QByteArray packet(1024, 'p');
    for (auto _ : state)
        benchmark::DoNotOptimize(flipBits(packet, rate, draw));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_bitErrors)->Arg(10'000)->Arg(1'000'000)->ArgName("one_in");

// Bursts of two senders, 11 ms of air each every 10 ms (1 024 bytes at 921 600 baud), two
// seconds of them kept, as the channel keeps them.
void BM_halfDuplexBurst(benchmark::State &state) {
    HalfDuplex air;
    qint64 atUs = 0;
    quint64 id = 0;
    const QString peers[2] = {QStringLiteral(":1.1"), QStringLiteral(":1.2")};
    for (auto _ : state) {
        air.forget(atUs - 2'000'000);
        benchmark::DoNotOptimize(air.sending(atUs, atUs + 11'000));
        const QString &peer = peers[id % 2];
        benchmark::DoNotOptimize(air.hearing(atUs + 3'000, atUs + 14'000, peer, ++id, true));
        atUs += 10'000;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_halfDuplexBurst);

} // namespace

int main(int argc, char **argv) {
    // The send area's benchmark needs a window, drawn nowhere.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
