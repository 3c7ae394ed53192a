#pragma once

#include "toolkit/codepage.h"

#include <QByteArray>
#include <cstdint>

// The main window's variables, shared by the data sender, the data display and the reply parser.
struct DemoState {
    int16_t sendmode = 0; // 0 characters, 1 hex text
    bool recvmode = true; // true characters, false hex groups
    int16_t replystate = 0;
    QByteArray rxbuf;
    QByteArray onebyte = QByteArray(1, '\0');
    // Turns payload read in binary mode into characters while a module window holds the
    // control in binary input and the receive format is characters.
    codepage::Decoder binaryTextDecoder;
};
