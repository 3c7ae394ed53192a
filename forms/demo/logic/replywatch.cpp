/*
 * Follows reply frames byte by byte, keeping its place from one chunk to the next, and emits a
 * signal when a frame ends in a known status or a full payload.
 */
#include "forms/demo/logic/replywatch.h"

#include "protocol/fieldtext.h"
#include "protocol/protocol.h"
#include "serial/mscomm.h"

// Call it once per port: a second call would connect again and feed each chunk twice.
void ReplyWatch::follow(MSComm &comm) {
    connect(&comm, &MSComm::arrived, this, &ReplyWatch::feed);
    connect(&comm, &MSComm::portOpened, this, [this] { m_state = State::Start; });
}

void ReplyWatch::feed(const QByteArray &bytes, bool dsr) {
    if (!dsr) {
        m_state = State::Start;
        return;
    }
    for (const char byte : bytes) {
        const auto value = static_cast<uint8_t>(byte);
        switch (m_state) {
        case State::Start:
            if (value == protocol::kStart)
                m_state = State::Code;
            break;
        case State::Code:
            // Stays at Start unless a query matches, so an unknown code ends the frame and is not
            // itself tried as a start byte.
            m_state = State::Start;
            if (const protocol::Query *query = protocol::queryByCode(value)) {
                m_code = value;
                m_length = query->payloadLength;
                m_payload.clear();
                m_state = State::Payload;
            } else if (protocol::statusByCode(value)) {
                emit status(value);
            }
            break;
        case State::Payload:
            m_payload += byte;
            if (m_payload.size() == m_length) {
                // Set before the signal, so that a slot finds the frame already over.
                m_state = State::Start;
                emit answered(m_code, fieldtext(protocol::queryByCode(m_code)->format, m_payload));
            }
            break;
        }
    }
}
