#pragma once

#include <QByteArray>
#include <QList>

// What the module answers to each command frame, as a freshly started module does: the
// simulated module and the virtual UART's counterpart both answer so, and a test holds both to
// it.
struct ModuleExchange {
    const char *name;
    QByteArray command;
    QByteArray reply;
};

inline const QList<ModuleExchange> &moduleExchanges() {
    static const QList<ModuleExchange> table{
        {"d7ef frequency", QByteArray::fromHex("d7ef"), QByteArray::fromHex("d7ef433000433000")},
        {"d7f4 identity", QByteArray::fromHex("d7f4"), QByteArray::fromHex("d7f41234")},
        {"d7e3 destination", QByteArray::fromHex("d7e3"), QByteArray::fromHex("d7e35678")},
        {"d7ec version", QByteArray::fromHex("d7ec"), QByteArray::fromHex("d7ec") + "SIM-1.00"},
        {"d7f1 433.025 set", QByteArray::fromHex("d7f1433025433025"), QByteArray::fromHex("d7fa")},
        {"d7f1 390.000 out of range", QByteArray::fromHex("d7f1390000390000"),
         QByteArray::fromHex("d7ff")},
        {"d7f1 433.010 off the raster", QByteArray::fromHex("d7f1433010433010"),
         QByteArray::fromHex("d7f7")},
        {"d7 42 unknown", QByteArray::fromHex("d742"), QByteArray::fromHex("d71542")},
    };
    return table;
}

// The module's reply to a whole command frame: the table's, or the unknown-command report.
inline QByteArray moduleReplyTo(const QByteArray &command) {
    for (const ModuleExchange &exchange : moduleExchanges())
        if (exchange.command == command)
            return exchange.reply;
    return QByteArray::fromHex("d715") + command.mid(1, 1);
}

// The module's started report, a moment after the port opens.
inline QByteArray moduleStartedReport() {
    return QByteArray::fromHex("d7fd");
}
