/*
 * Words the outcome of an interrupted send from its byte counts. A cut by the port's closing is
 * also kept until takeReport collects it.
 */
#include "forms/demo/logic/sendcutreport.h"

#include <utility>

namespace {

// With 100 bytes queued and 40 gone out when the rest is dropped, it names 40 sent and 60 dropped.
QString wentAndDropped(const SendProgress &ended) {
    return QStringLiteral("已发出 %1 字节，未发出的 %2 字节已丢弃。")
        .arg(ended.sent())
        .arg(ended.dropped());
}

} // namespace

QString SendCutReport::cut(const SendProgress &ended) {
    // The cause is not reset here: it holds for later cuts until expect() sets another.
    switch (m_cause) {
    case Cut::Stop:
        return QStringLiteral("停止发送：") + wentAndDropped(ended);
    case Cut::WindowClosed:
        return QStringLiteral("关闭窗口，发送中断：") + wentAndDropped(ended);
    case Cut::PortClosed:
        break;
    }
    // Closed by the tool or lost: the box about the one or the other tells it.
    m_report = QStringLiteral("正在进行的发送已中断：") + wentAndDropped(ended);
    return QStringLiteral("发送中断：") + wentAndDropped(ended);
}

QString SendCutReport::takeReport() {
    return std::exchange(m_report, QString());
}

QString SendCutReport::stopped(const SendProgress &ended) {
    return QStringLiteral("已停止发送：") + wentAndDropped(ended);
}
