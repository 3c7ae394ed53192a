#pragma once

#include "serial/commerror.h"

#include <QString>
#include <variant>

// The line settings the serial control takes as text: the baud digits, then parity, data bits
// and stop bits, as in "1200n,8,1" (a comma after the digits is accepted too).
struct LineSettings {
    // The rates a serial port can be set to: Linux's slowest and fastest standard rates.
    static constexpr int kMinBaud = 50;
    static constexpr int kMaxBaud = 4000000;

    int baud = 9600;
    char parity = 'n';
    int dataBits = 8;
    double stopBits = 1;
};

// A refused text gives error 380, whose description names what was wrong and what is valid.
std::variant<LineSettings, CommError> parseLineSettings(const QString &text);

// The settings as a terminal shows them: "1200,n,8,1".
QString describeLineSettings(const LineSettings &settings);
