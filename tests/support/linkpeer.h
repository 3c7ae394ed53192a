#pragma once

#include "linktest/linkport.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"

#include <QTest>

// The other tool's end of the channel: its own port registry, serial control and link test on
// it, as a second tool has them. Tests start through `link`, which feeds the arrivals in.
class LinkPeer {
public:
    LinkPeer(int baud, const QString &target) : comm(registry), link(comm, registry) {
        registerSimulatedPorts(registry);
        registry.map(2, target);
        comm.setSettings(QStringLiteral("%1,n,8,1").arg(baud));
        comm.setCommPort(2);
        comm.setRThreshold(1);
        comm.setInputMode(MSComm::comInputModeBinary);
        QObject::connect(&comm, &MSComm::OnComm, &comm, [this] {
            const bool dsr = comm.DSRHolding();
            const QByteArray bytes = comm.InputBytes();
            if (dsr)
                replies += bytes;
        });
    }
    // Opens the port and waits out the module's start report.
    bool open() {
        comm.setPortOpen(true);
        return QTest::qWaitFor([&] { return replies.size() >= 2; }, 5000);
    }
    QByteArray ask(const QByteArray &command, int length) {
        replies.clear();
        comm.setOutput(command);
        static_cast<void>(QTest::qWaitFor([&] { return replies.size() >= length; }, 5000));
        return replies;
    }

    PortRegistry registry;
    MSComm comm;
    LinkPort link;
    LinkRun &run = link.run();
    QByteArray replies;
};
