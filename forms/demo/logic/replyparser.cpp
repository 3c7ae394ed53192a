/*
 * Steps the module's replies through a state machine kept in DemoState: a start byte, a code, then
 * a query's payload. The steps also set how many bytes raise a receive event and how many a read
 * takes, so state and read length must change together. A code in neither table stops receive
 * events until replyflush collects the rest.
 */
#include "forms/demo/logic/replyparser.h"

#include "forms/demo/logic/demostate.h"
#include "protocol/fieldtext.h"
#include "hex/hexgroups.h"
#include "hex/hextext.h"
#include "protocol/protocol.h"
#include "serial/mscomm.h"
#include "text/textcontrol.h"

namespace {

QString echoHead(uint8_t code) {
    const char head[] = {static_cast<char>(protocol::kStart), static_cast<char>(code)};
    return hexgroups(QByteArrayView(head, 2));
}

// With n above 0, a receive event comes once n bytes wait and a read takes at most n. With 0,
// receive events stop and a read takes all that waits.
void setReadLength(MSComm &comm, int16_t length) {
    comm.setRThreshold(length);
    comm.setInputLen(length);
}

void endReply(MSComm &comm, DemoState &state) {
    state.replystate = protocol::WaitStart;
    setReadLength(comm, 1);
}

void codeStep(MSComm &comm, DemoState &state, ReplyOutputs &outputs) {
    state.rxbuf = comm.InputBytes();
    if (state.rxbuf.isEmpty())
        return;
    const auto code = static_cast<uint8_t>(state.rxbuf[0]);
    if (const protocol::Status *status = protocol::statusByCode(code)) {
        outputs.statusMessage(QString::fromUtf16(status->text));
        state.replystate = protocol::WaitStart;
        outputs.replyArea().setText(echoHead(code));
        return;
    }
    if (const protocol::Query *query = protocol::queryByCode(code)) {
        setReadLength(comm, query->payloadLength);
        state.replystate = query->state;
        return;
    }
    // The state stays at WaitCode while the threshold is 0; by that 0 replycut knows a flush is
    // pending and leaves the reply alone.
    setReadLength(comm, 0);
    outputs.replyArea().setText(echoHead(code));
    outputs.setFlushTimer(true);
}

void payloadStep(MSComm &comm, DemoState &state, ReplyOutputs &outputs,
                 const protocol::Query &query) {
    // The dispatcher loops while bytes wait, so this can run on part of a payload: with 2 of 4
    // bytes there, nothing is read and the state stays.
    if (comm.InBufferCount() < query.payloadLength)
        return; // the next receive event comes once the whole payload waits
    state.rxbuf = comm.InputBytes();
    if (state.rxbuf.size() < query.payloadLength)
        return;
    const QByteArray payload = state.rxbuf.left(query.payloadLength);
    TextControl &field = outputs.field(query.field);
    if (query.format == protocol::FieldFormat::SplitHex)
        field.setText(QString());
    outputs.replyArea().setText(echoHead(query.code) + hexgroups(payload));
    field.setText(fieldtext(query.format, payload));
    endReply(comm, state);
}

} // namespace

void replystep(MSComm &comm, DemoState &state, ReplyOutputs &outputs) {
    switch (state.replystate) {
    case protocol::WaitStart:
        state.rxbuf = comm.InputBytes();
        // Any other byte is read and discarded, which skips strays between frames. Just the first
        // byte is tested, so this relies on a read length of 1.
        if (!state.rxbuf.isEmpty() && static_cast<uint8_t>(state.rxbuf[0]) == protocol::kStart)
            state.replystate = protocol::WaitCode;
        return;
    case protocol::WaitCode:
        codeStep(comm, state, outputs);
        return;
    default:
        if (const protocol::Query *query = protocol::queryByState(state.replystate)) {
            payloadStep(comm, state, outputs, *query);
            return;
        }
        endReply(comm, state);
        return;
    }
}

void replycut(MSComm &comm, DemoState &state) {
    if (state.replystate != protocol::WaitStart && comm.RThreshold() > 0)
        endReply(comm, state);
}

ReceiveTaken replyflush(MSComm &comm, DemoState &state, ReplyOutputs &outputs) {
    // Taken before endReply overwrites it, since endsreply needs both states.
    const int16_t stateBefore = state.replystate;
    outputs.setFlushTimer(false);
    if (comm.InBufferCount() != 0) {
        // The read length is still 0 from codeStep, so this read is not limited to one byte.
        state.rxbuf = comm.InputBytes();
        TextControl &area = outputs.replyArea();
        area.setText(area.Text() + hexgroups(state.rxbuf));
    }
    endReply(comm, state);
    return {.replies = endsreply(stateBefore, state.replystate) ? 1u : 0u};
}
