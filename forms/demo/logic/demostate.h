#pragma once

#include "serial/mscomm.h"

#include <QByteArray>
#include <cstdint>

// The main window's variables, shared by the data sender, the data display and the reply parser.
struct DemoState {
    int16_t sendmode = 0; // 0 characters, 1 hex text
    bool recvmode = true; // true characters, false hex groups
    int16_t replystate = 0;
    QByteArray rxbuf;
    QByteArray onebyte = QByteArray(1, '\0');

    // The serial control's input mode that the receive format needs.
    int32_t recvinputmode() const {
        return recvmode ? MSComm::comInputModeText : MSComm::comInputModeBinary;
    }
};
