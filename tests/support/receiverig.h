#pragma once

#include "forms/demo/logic/demostate.h"
#include "forms/demo/logic/receivedispatcher.h"
#include "forms/demo/logic/replyparser.h"
#include "protocol/protocol.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/installbackend.h"
#include "support/scriptedport.h"
#include "text/textcontrol.h"
#include "toolkit/timer.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>

// A serial control with a registry of its own, its port 1 behind a backend of the test's,
// opened as the tool opens it: a receive event for every byte, one byte a read.
template <class Port = ScriptedPort> class ScriptedComm {
public:
    explicit ScriptedComm(int32_t inputMode = MSComm::comInputModeBinary) : comm(registry) {
        auto backend = std::make_unique<Port>();
        port = backend.get();
        installBackend(registry, 1, std::move(backend));
        comm.setCommPort(1);
        comm.setSettings(QStringLiteral("1200,n,8,1"));
        comm.setRThreshold(1);
        comm.setInputLen(1);
        comm.setInputMode(inputMode);
        comm.setPortOpen(true);
    }
    ScriptedComm(const ScriptedComm &) = delete;
    ScriptedComm &operator=(const ScriptedComm &) = delete;

    PortRegistry registry;
    Port *port = nullptr;
    MSComm comm;
};

// A text box that keeps every whole-text write, so a test sees what was written in which order.
class RecordingBuffer : public TextBuffer {
public:
    void setText(const QString &text) override {
        writes << text;
        TextBuffer::setText(text);
    }
    QStringList writes;
};

// The parser's outputs as plain text buffers, a status "box" that records what it said and
// what the reply area held while it was up, and the real flush timer.
class FakeReplyOutputs : public ReplyOutputs {
public:
    struct Message {
        QString text;
        QString replyAreaThen;
        int16_t replystateThen = 0;
    };

    TextControl &field(int number) override { return fields.at(number - 1); }
    TextControl &replyArea() override { return reply; }
    void statusMessage(const QString &text) override {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        messages.append({text, reply.Text(), state ? state->replystate : int16_t(-1)});
        // What the user's box would let happen meanwhile: events, arrivals, timers.
        if (whileShown)
            whileShown(text);
        --depth;
    }
    void setFlushTimer(bool enabled) override { flush.setEnabled(enabled); }

    std::array<TextBuffer, 4> fields;
    RecordingBuffer reply;
    Timer flush{protocol::kFlushMs};
    QList<Message> messages;
    int depth = 0;
    int maxDepth = 0;
    std::function<void(const QString &)> whileShown;
    const DemoState *state = nullptr;
};

// The main window's receive path without its widgets: the dispatcher on the serial control's
// event, the reply parser as its step, the flush on the timer. A dispatcher that keeps stepping
// the parser without end is stopped by closing the port, and the rig says so.
template <class Port = ScriptedPort> class ReceiveRig {
public:
    static constexpr int kSpinLimit = 1000;

    explicit ReceiveRig(bool characterForm = false)
        : link(characterForm ? MSComm::comInputModeText : MSComm::comInputModeBinary) {
        vars.recvmode = characterForm;
        outputs.state = &vars;
        QObject::connect(&link.comm, &MSComm::OnComm, &link.comm, [this] { onComm(); });
        outputs.flush.TimerEvent = [this] { taken += replyflush(link.comm, vars, outputs); };
    }
    ReceiveRig(const ReceiveRig &) = delete;
    ReceiveRig &operator=(const ReceiveRig &) = delete;

    MSComm &comm() { return link.comm; }
    Port &port() { return *link.port; }

    void onComm() {
        ++events;
        int stepsThisEvent = 0;
        taken += dispatchreceive(
            link.comm, vars, receiveArea,
            [&] {
                ++steps;
                if (outputs.depth > 0)
                    ++stepsDuringMessage;
                if (++stepsThisEvent > kSpinLimit) {
                    spun = true;
                    link.comm.setPortOpen(false);
                    return;
                }
                replystep(link.comm, vars, outputs);
            },
            sliceMs);
    }

    ScriptedComm<Port> link;
    DemoState vars;
    TextBuffer receiveArea;
    FakeReplyOutputs outputs;
    ReceiveTaken taken; // what the dispatcher and the flush said they took
    int events = 0;
    int steps = 0;
    int stepsDuringMessage = 0;
    bool spun = false;
    int sliceMs = receivedispatch::kSliceMs;
};
