#pragma once

#include "protocol/protocol.h"

#include <QByteArrayView>
#include <QString>

// A query's payload as its field of the parameter window shows it: "433000,433000", "1234",
// "SIM-1.00".
QString fieldtext(protocol::FieldFormat format, QByteArrayView payload);
