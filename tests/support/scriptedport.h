#pragma once

#include "serial/portbackend.h"

#include <QList>

// A port driven by a script: bytes arrive with a DSR level, and every write is kept with the DTR
// level in force when it was made. For tests and fuzzing.
class ScriptedPort : public PortBackend {
    Q_OBJECT

public:
    struct Write {
        QByteArray bytes;
        bool dtr = false;
    };

    explicit ScriptedPort(QString name = QStringLiteral("scripted"), QObject *parent = nullptr);

    QString name() const override { return m_name; }
    std::optional<CommError> open(const LineSettings &settings) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &bytes) override;
    void setDtr(bool raised) override { m_dtr = raised; }
    bool dsr() const override { return m_dsr; }
    bool receivesDuringHandlers() const override { return m_receivesDuringHandlers; }
    void setReceivesDuringHandlers(bool receives) { m_receivesDuringHandlers = receives; }

    // Sets DSR, then delivers the bytes as one arrival.
    void arrive(const QByteArray &bytes, bool dsr);
    void setDsr(bool dsr) { m_dsr = dsr; }
    void loseDevice();
    void refuseOpen(std::optional<CommError> error) { m_refusal = std::move(error); }

    bool dtr() const { return m_dtr; }
    const LineSettings &settings() const { return m_settings; }
    const QList<Write> &writes() const { return m_writes; }
    QByteArray written() const;
    void clearWrites() { m_writes.clear(); }

private:
    QString m_name;
    bool m_open = false;
    bool m_dtr = false;
    bool m_dsr = false;
    bool m_receivesDuringHandlers = false;
    LineSettings m_settings;
    QList<Write> m_writes;
    std::optional<CommError> m_refusal;
};
