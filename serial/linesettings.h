#pragma once

#include "serial/commerror.h"

#include <QString>
#include <variant>

// The line settings the serial control takes as text: the baud digits, then parity, data bits
// and stop bits, as in "1200n,8,1" (a comma after the digits is accepted too).
struct LineSettings {
    int baud = 9600;
    char parity = 'n';
    int dataBits = 8;
    double stopBits = 1;
};

std::variant<LineSettings, CommError> parseLineSettings(const QString &text);

// The settings as a terminal shows them: "1200,n,8,1".
QString describeLineSettings(const LineSettings &settings);
