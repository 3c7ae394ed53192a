/*
 * Cuts the received bytes into packets, CRC errors and reports, in stream order. Each pass of
 * feed() jumps to the next first marker byte, lets the second byte choose between report and
 * packet, and then either moves on or stops to wait. Whatever stands from the stopping place on
 * stays in m_held, and the next call examines it afresh.
 */
#include "linktest/packetstream.h"

namespace {

bool wholePacketAfter(QByteArrayView bytes) {
    // The search begins at 1, past the doubtful start itself. The CRC must hold too, as marker
    // bytes can turn up by chance in filler.
    for (qsizetype at = bytes.indexOf(char(testpacket::kMarker0), 1); at >= 0;
         at = bytes.indexOf(char(testpacket::kMarker0), at + 1)) {
        const QByteArrayView rest = bytes.sliced(at);
        const std::optional<testpacket::Header> header = testpacket::readHeader(rest);
        if (header && rest.size() >= header->length &&
            testpacket::crcHolds(rest.first(header->length)))
            return true;
    }
    return false;
}

} // namespace

void PacketStream::feed(QByteArrayView bytes, std::vector<Found> &found) {
    m_held.append(bytes);
    qsizetype at = 0;
    while (at < m_held.size()) {
        const qsizetype start = m_held.indexOf(char(testpacket::kMarker0), at);
        if (start < 0) {
            at = m_held.size();
            break;
        }
        at = start;
        const QByteArrayView rest = QByteArrayView(m_held).sliced(at);
        if (rest.size() >= 2 && uint8_t(rest[1]) == linkreport::kMarker1) {
            if (rest.size() < linkreport::kBytes)
                break; // a report, perhaps: too short to hide a packet behind it
            if (const std::optional<linkreport::Report> report = linkreport::read(rest)) {
                found.push_back({Found::Report, {}, {}, *report});
                at += linkreport::kBytes;
            } else {
                // Only one byte is passed, since a real start may lie within the damaged report.
                ++at;
            }
            continue;
        }
        // A lone marker byte may still become a report or a packet; with the packet's second
        // marker there, the length is awaited.
        if (rest.size() < 2 ||
            (rest.size() < testpacket::kHeaderBytes && uint8_t(rest[1]) == testpacket::kMarker1))
            break; // a start, perhaps: wait for more
        const std::optional<testpacket::Header> header = testpacket::readHeader(rest);
        if (!header) {
            ++at;
            continue;
        }
        if (rest.size() < header->length) {
            // A whole packet behind it shows that this start was false: waiting for its end
            // would hold that packet back.
            if (!wholePacketAfter(rest))
                break;
            ++at;
            continue;
        }
        const QByteArrayView packet = rest.first(header->length);
        if (testpacket::crcHolds(packet)) {
            // The bytes are copied, as the view into m_held ends with the removal below.
            found.push_back({Found::Packet, *header, packet.toByteArray(), {}});
            at += header->length;
        } else {
            found.push_back({Found::CrcError, *header, {}, {}});
            ++at;
        }
    }
    m_held.remove(0, at);
}
