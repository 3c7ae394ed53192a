#include "forms/demo/logic/datasender.h"

#include "forms/demo/logic/demostate.h"
#include "hex/parsehex.h"
#include "serial/mscomm.h"
#include "serial/payloadwriter.h"
#include "text/codepage.h"

bool senddata(MSComm &comm, DemoState &state, const QString &text, const QString &stagingPath,
              QString *stagingFailure) {
    if (!comm.PortOpen())
        return false;
    beginPayload(comm);
    const QByteArray *bytes = nullptr;
    if (state.sendmode == 0) {
        state.rxbuf = stagebytes(codepage::toAnsi(text), stagingPath, stagingFailure);
        bytes = &state.rxbuf;
    } else {
        parsehex(text);
        bytes = &hexbuf;
    }
    for (char byte : *bytes) {
        state.onebyte[0] = byte;
        comm.setOutput(state.onebyte);
    }
    endPayload(comm);
    return true;
}
