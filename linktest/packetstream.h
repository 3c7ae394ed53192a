#pragma once

#include "linktest/linkreport.h"
#include "linktest/testpacket.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// Finds test packets in the received byte stream, however the module cut or joined its bursts:
// bytes that start no packet are passed over; a packet whose CRC fails is counted as one and
// its bytes after the marker are searched again, so a packet behind a false start is not lost;
// a start that waits for more bytes while a whole packet follows it was false.
// A peer's report (linkreport) is found the same way and handed on apart; a damaged one is
// passed over, as it is no test packet.
// It holds at most one packet's bytes while it waits for the rest.
class PacketStream {
public:
    struct Found {
        enum Kind { Packet, CrcError, Report } kind = Packet;
        testpacket::Header header;
        QByteArray bytes; // the packet's bytes, for an echo
        linkreport::Report report;
    };

    void feed(QByteArrayView bytes, std::vector<Found> &found);
    void clear() { m_held.clear(); }
    qsizetype held() const { return m_held.size(); }

private:
    QByteArray m_held;
};
