#pragma once

#include "sim/radiolink.h"

#include <QElapsedTimer>
#include <QTimer>
#include <deque>

// A peer module that sends every burst back to the sender: what the tool sends shows in its own
// receive area. The burst comes back once it has crossed the line and the air both ways.
class EchoPeer : public RadioLink {
    Q_OBJECT

public:
    explicit EchoPeer(QObject *parent = nullptr);

    void powerOn(int baud) override;
    void powerOff() override;
    void tune(const QByteArray &) override {} // the peer follows the module
    void transmit(const QByteArray &payload) override;
    uint16_t identity() const override { return 0x1234; }
    uint16_t destination() const override { return 0x5678; }

private:
    struct Pending {
        QByteArray payload;
        qint64 dueMs = 0;
    };

    void sendBack();

    int m_baud = 1200;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Pending> m_pending;
};
