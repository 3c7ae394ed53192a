#include "serial/transmitterwatch.h"

// Windows gives no output queue to watch here: the transmitter counts as empty at once, and the
// character time that follows is all the wait.
class TransmitterWatch::Drain {};

TransmitterWatch::TransmitterWatch(QObject *parent) : QObject(parent) {}

TransmitterWatch::~TransmitterWatch() = default;

qint64 TransmitterWatch::budgetFor(qint64, qint64) {
    return 0;
}

void TransmitterWatch::start(int, qint64) {
    emit finished(true);
}

void TransmitterWatch::cancel() {}
