/*
 * Numbers devices in passes, each respecting the numbers given before it: on-board UARTs by their
 * path, then devices recognised by a kept key, then newcomers. Only the last pass adds to `kept`,
 * so a caller can compare it before and after to learn whether anything needs saving.
 */
#include "serial/portnumbering.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// ttyS0 to ttyS3: the PC's four classic UART slots.
int onBoardNumber(const SerialDevice &device) {
    static const QRegularExpression slot(QStringLiteral("^/dev/ttyS([0-3])$"));
    const QRegularExpressionMatch match = slot.match(device.path);
    return device.onBoardUart && match.hasMatch() ? match.captured(1).toInt() + 1 : 0;
}

} // namespace

std::map<int, SerialDevice> numberPorts(const QList<SerialDevice> &devices,
                                        std::map<int, QString> &kept, const QSet<int> &taken) {
    std::map<int, SerialDevice> numbers;
    QList<SerialDevice> others;
    for (const SerialDevice &device : devices) {
        if (const int number = onBoardNumber(device))
            numbers[number] = device;
        else
            others << device;
    }
    // Path order makes the result independent of the order in which the inventory lists devices.
    std::sort(others.begin(), others.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return a.path < b.path; });
    QList<SerialDevice> unnumbered;
    for (const SerialDevice &device : others) {
        const QStringList keys = device.keys();
        // A number already in use is skipped, so two devices sharing a key cannot claim one entry.
        const auto known = std::find_if(kept.begin(), kept.end(), [&](const auto &entry) {
            return keys.contains(entry.second) && !numbers.count(entry.first);
        });
        if (known != kept.end())
            numbers[known->first] = device;
        else
            unnumbered << device;
    }
    // With 1 in use, 2 kept for an absent device and 3 mapped, the first newcomer gets 4.
    int next = 1;
    for (const SerialDevice &device : unnumbered) {
        while (numbers.count(next) || kept.count(next) || taken.contains(next))
            ++next;
        numbers[next] = device;
        kept[next] = device.keys().first();
    }
    return numbers;
}
