/*
 * Reads the text after "sim:" into AirOptions, and words the same options for the usage and the
 * status line. readAirOptions() cuts the text at the first "?": readPlace() takes the channel and
 * broker before it, readItems() the options after it. Each option is looked up in kOptions, and
 * its row's function checks the value and stores it. These functions return nothing when all is
 * well, or else a message for the user, and the first message ends the reading. checkFaults()
 * comes last, since it compares options that may stand in any order. airStatusText() works on the
 * text alone and checks nothing.
 */
#include "sim/airoptions.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>

namespace {

// Four hex digits are required, so "1F" and "0x1234" are refused rather than filled up or cut. The
// pattern has settled that the text is a number that fits 16 bits before toUInt() sees it.
std::optional<uint16_t> readAddress(const QString &value) {
    static const QRegularExpression fourHexDigits(QStringLiteral("^[0-9A-Fa-f]{4}$"));
    if (!fourHexDigits.match(value).hasMatch())
        return std::nullopt;
    return static_cast<uint16_t>(value.toUInt(nullptr, 16));
}

// A whole number from 0 to `most`. A sign does not match the pattern, and six digits at most keep
// toInt() from overflowing, so its result needs no check of its own.
std::optional<int> readWhole(const QString &value, int most) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(value).hasMatch())
        return std::nullopt;
    const int number = value.toInt();
    if (number > most)
        return std::nullopt;
    return number;
}

QString notAnAddress(const char *name, const QString &value) {
    return QStringLiteral("%1 应为四位十六进制数（如 1234），不是“%2”")
        .arg(QLatin1String(name), value);
}

std::optional<QString> readIdentity(const QString &value, AirOptions &options) {
    const std::optional<uint16_t> address = readAddress(value);
    if (!address)
        return notAnAddress("id", value);
    // FFFF has the form of an address, so readAddress() lets it pass; it is refused for the sender
    // only, while readDestination() accepts it.
    if (*address == 0xFFFF)
        return QStringLiteral("id 不能是 FFFF：那是发给所有模块的广播地址");
    options.identity = address;
    return std::nullopt;
}

std::optional<QString> readDestination(const QString &value, AirOptions &options) {
    // Stored before it is checked. A bad value leaves the destination empty, which does no harm:
    // the message ends the reading, and readAirOptions() then returns the message without the
    // options.
    options.destination = readAddress(value);
    if (!options.destination)
        return notAnAddress("dest", value);
    return std::nullopt;
}

std::optional<QString> readLoss(const QString &value, AirOptions &options) {
    const std::optional<int> percent = readWhole(value, 100);
    if (!percent)
        return QStringLiteral("loss 应为 0 到 100 的整数（百分比），不是“%1”").arg(value);
    options.lossPercent = *percent;
    return std::nullopt;
}

std::optional<QString> readDelay(const QString &value, AirOptions &options) {
    const std::optional<int> ms = readWhole(value, AirOptions::kMaxDelayMs);
    if (!ms)
        return QStringLiteral("delay 应为 0 到 %1 的整数（毫秒），不是“%2”")
            .arg(AirOptions::kMaxDelayMs)
            .arg(value);
    options.delayMs = *ms;
    return std::nullopt;
}

std::optional<QString> readSeed(const QString &value, AirOptions &options) {
    // Nine digits at most: 999999999 is below 2^32, so the number fits the 32-bit seed.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    if (!number.match(value).hasMatch())
        return QStringLiteral("seed 应为 0 到 999999999 的整数，不是“%1”").arg(value);
    options.seed = value.toUInt();
    return std::nullopt;
}

std::optional<QString> readTls(const QString &value, AirOptions &options) {
    if (value != QLatin1String("0") && value != QLatin1String("1"))
        return QStringLiteral("tls 应为 0 或 1，不是“%1”").arg(value);
    options.tls = value == QLatin1String("1");
    return std::nullopt;
}

// One reader for the options that are plain text. The field is a template parameter, so each use
// is an ordinary function whose address fits AirOption::read. It accepts whatever it gets, even an
// empty value; an "&" cannot be part of one, as readItems() has already split there.
template <QString AirOptions::*field>
std::optional<QString> readText(const QString &value, AirOptions &options) {
    options.*field = value;
    return std::nullopt;
}

std::optional<QString> readFade(const QString &value, AirOptions &options) {
    static const QRegularExpression times(QStringLiteral("^([0-9]{1,6})/([0-9]{1,6})$"));
    const QRegularExpressionMatch match = times.match(value);
    // Text of another form gives 0 for both times, so the one range check below refuses it
    // together with "0/300". "2000/300" gives 2000 and 300.
    const int good = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int bad = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (good < 1 || bad < 1 || good > AirOptions::kMaxFadeMs || bad > AirOptions::kMaxFadeMs)
        return QStringLiteral("fade 应写成 好时段/衰落时段 的平均毫秒数，各为 1 到 %1（如 "
                              "fade=2000/300），不是“%2”")
            .arg(AirOptions::kMaxFadeMs)
            .arg(value);
    options.fade = AirOptions::Fade{good, bad};
    return std::nullopt;
}

std::optional<QString> readGoodLoss(const QString &value, AirOptions &options) {
    const std::optional<int> percent = readWhole(value, 100);
    if (!percent)
        return QStringLiteral("goodloss 应为 0 到 100 的整数（百分比），不是“%1”").arg(value);
    options.goodLossPercent = *percent;
    return std::nullopt;
}

std::optional<QString> readBitErrorRate(const QString &value, AirOptions &options) {
    static const QRegularExpression number(
        QStringLiteral("^(?:[0-9]{1,9}(?:\\.[0-9]{0,9})?|\\.[0-9]{1,9})(?:[eE][-+]?[0-9]{1,2})?$"));
    bool read = false;
    // -1 stands for text that did not match; `read` stays false then as well.
    const double rate = number.match(value).hasMatch() ? value.toDouble(&read) : -1;
    if (!read || rate < 0 || rate > 1)
        return QStringLiteral("ber 应为 0 到 1 之间的数（每一位出错的概率，如 1e-4），不是“%1”")
            .arg(value);
    options.bitErrorRate = rate;
    return std::nullopt;
}

std::optional<QString> readJitter(const QString &value, AirOptions &options) {
    const std::optional<int> ms = readWhole(value, AirOptions::kMaxDelayMs);
    if (!ms)
        return QStringLiteral("jitter 应为 0 到 %1 的整数（毫秒），不是“%2”")
            .arg(AirOptions::kMaxDelayMs)
            .arg(value);
    options.jitterMs = *ms;
    return std::nullopt;
}

std::optional<QString> readReorder(const QString &value, AirOptions &options) {
    if (value != QLatin1String("0") && value != QLatin1String("1"))
        return QStringLiteral("reorder 应为 0 或 1，不是“%1”").arg(value);
    options.reorder = value == QLatin1String("1");
    return std::nullopt;
}

std::optional<QString> readDuplex(const QString &value, AirOptions &options) {
    if (value != QLatin1String("half") && value != QLatin1String("full"))
        return QStringLiteral("duplex 应为 half 或 full，不是“%1”").arg(value);
    options.halfDuplex = value == QLatin1String("half");
    return std::nullopt;
}

// How the faults' options go together, checked once all are read.
std::optional<QString> checkFaults(const QSet<QString> &given, AirOptions &options) {
    // `given` is asked because the value cannot tell: goodloss=0 leaves the field at its default,
    // yet without fade it is an error too.
    if (given.contains(QStringLiteral("goodloss")) && !options.fade)
        return QStringLiteral("goodloss 只与 fade 一起用（好时段的丢包率）");
    // Each reader has checked its own value only: delay=40000 and jitter=30000 pass one by one,
    // but together make 70000, above the 60000 allowed. With both at most 60000, the sum cannot
    // overflow.
    if (options.delayMs + options.jitterMs > AirOptions::kMaxDelayMs)
        return QStringLiteral("delay 与 jitter 之和不能超过 %1 毫秒").arg(AirOptions::kMaxDelayMs);
    if (options.reorder && options.jitterMs == 0)
        return QStringLiteral("reorder 只与 jitter 一起用（抖动让数据包可能乱序）");
    // Goes by whether loss was written, not by its value: "fade=2000/300&loss=0" keeps its 0.
    if (options.fade && !given.contains(QStringLiteral("loss")))
        options.lossPercent = 100; // a fade loses all unless loss= says less
    return std::nullopt;
}

// The usage text and the error texts list the options in this order.
constexpr std::array kOptions{
    AirOption{"id", "XXXX", "身份地址", false, readIdentity},
    AirOption{"dest", "XXXX", "目的地址（FFFF 为广播）", false, readDestination},
    AirOption{"loss", "P", "丢失 P% 的数据包", false, readLoss},
    AirOption{"delay", "MS", "每包多延迟 MS 毫秒", false, readDelay},
    AirOption{"seed", "N", "固定丢包、衰落、误码和抖动的随机序列", false, readSeed},
    AirOption{"fade", "G/B", "信道衰落：好、衰落时段平均 G、B 毫秒，衰落时按 loss 丢包（默认 100）",
              false, readFade},
    AirOption{"goodloss", "P", "好时段丢失 P% 的数据包（与 fade 一起）", false, readGoodLoss},
    AirOption{"ber", "X", "每一位出错的概率（如 1e-4）", false, readBitErrorRate},
    AirOption{"jitter", "MS", "每包再随机多延迟 0 到 MS 毫秒，不乱序", false, readJitter},
    AirOption{"reorder", "1", "让抖动的包可以乱序（与 jitter 一起）", false, readReorder},
    AirOption{"duplex", "half", "半双工：发送时收不到，同时到达的包互相碰撞丢失", false,
              readDuplex},
    AirOption{"user", "", "", true, readText<&AirOptions::user>},
    AirOption{"password", "", "", true, readText<&AirOptions::password>},
    AirOption{"passwordfile", "", "", true, readText<&AirOptions::passwordFile>},
    AirOption{"tls", "1", "", true, readTls},
    AirOption{"cafile", "", "", true, readText<&AirOptions::caFile>},
};

// The name must match exactly, case included, so "ID" is unknown. The pointer leads into the
// constant table and stays valid; null means there is no such option.
const AirOption *optionNamed(const QString &name) {
    for (const AirOption &option : kOptions)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

// "id、dest、loss" for the options of one kind, each followed by its suffix.
QString namesOf(bool brokerOnly, const std::function<QString(const AirOption &)> &name) {
    QStringList names;
    for (const AirOption &option : kOptions)
        if (option.brokerOnly == brokerOnly)
            names << name(option);
    return names.join(u'、');
}

QString bareName(const AirOption &option) {
    return QLatin1String(option.name);
}

// "HOST" or "HOST:PORT", HOST a name, an IPv4 address or a bracketed IPv6 one.
std::optional<QString> readBroker(const QString &text, AirOptions &options) {
    // The brackets tell the colons of an IPv6 address from the one before the port: "[::1]:1884"
    // is host and port, while a bare "::1" does not match.
    static const QRegularExpression broker(
        QStringLiteral("^([A-Za-z0-9.-]{1,253}|\\[[0-9A-Fa-f:.]{2,45}\\])(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = broker.match(text);
    if (!match.hasMatch())
        return QStringLiteral("“%1”不是 MQTT 服务器的地址（应写成 主机名 或 主机名:端口）")
            .arg(text);
    QString host = match.captured(1);
    // The brackets belong to the written form only: "[::1]" is stored as "::1".
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    options.brokerHost = host;
    // Without a port, brokerPort stays empty and AirOptions::port() picks one by tls, which is
    // read only later. Five digits can still say 99999, hence the range check.
    if (match.hasCaptured(2)) {
        const int port = match.captured(2).toInt();
        if (port < 1 || port > 65535)
            return QStringLiteral("端口 %1 不在 1 到 65535 之间").arg(match.captured(2));
        options.brokerPort = static_cast<uint16_t>(port);
    }
    return std::nullopt;
}

// "AIR" or "AIR@HOST[:PORT]", the part before "?".
std::optional<QString> readPlace(const QString &place, AirOptions &options) {
    static const QRegularExpression channelName(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    // Without "@" this is -1, and left(-1) is the whole text. "AIR@" leaves an empty host, which
    // readBroker() refuses.
    const qsizetype at = place.indexOf(QLatin1Char('@'));
    options.channel = place.left(at);
    if (!channelName.match(options.channel).hasMatch())
        return QStringLiteral("信道名“%1”只能由 1 到 64 个字母、数字、'-' 和 '_' 组成")
            .arg(options.channel);
    if (at >= 0)
        return readBroker(place.mid(at + 1), options);
    return std::nullopt;
}

// "id=1234&loss=10", the part after "?".
std::optional<QString> readItems(const QString &items, AirOptions &options) {
    // The names met so far: they refuse a repeated option here, and tell checkFaults() which ones
    // were written at all.
    QSet<QString> seen;
    bool brokerOptionGiven = false;
    for (const QString &item : items.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // Covers both a missing "=" (-1) and a missing name, as in "=5" (0). An empty item is
        // refused too, so "AIR?" and a trailing "&" are errors.
        if (equals <= 0)
            return QStringLiteral("选项“%1”应写成 名称=值").arg(item);
        const QString key = item.left(equals);
        if (seen.contains(key))
            return QStringLiteral("选项 %1 写了两次").arg(key);
        seen.insert(key);
        const AirOption *option = optionNamed(key);
        if (!option)
            return QStringLiteral("未知选项“%1”（可用 %2；经 MQTT 服务器时还有 %3）")
                .arg(key, namesOf(false, bareName), namesOf(true, bareName));
        // The state before the option is read, compared with the state after it to see whether a
        // broker's option changed anything. The value passed on runs from the first "=" to the
        // end, so "a=b" arrives whole.
        const AirOptions before = options;
        if (std::optional<QString> problem = option->read(item.mid(equals + 1), options))
            return problem;
        // "tls=0" or an empty "user=" asks nothing of a broker.
        brokerOptionGiven |= option->brokerOnly && !(options == before);
    }
    // readPlace() has run before this, so an empty host here means that the text names no broker.
    if (brokerOptionGiven && options.brokerHost.isEmpty())
        return QStringLiteral("%1 只用于经 MQTT 服务器的信道（sim:信道名@主机名?...）")
            .arg(namesOf(true, bareName));
    if (!options.password.isEmpty() && !options.passwordFile.isEmpty())
        return QStringLiteral("password 与 passwordfile 只能给一个");
    return checkFaults(seen, options);
}

QString withValue(const AirOption &option) {
    return QStringLiteral("%1=%2").arg(QLatin1String(option.name), QString::fromUtf8(option.value));
}

} // namespace

std::span<const AirOption> airOptionTable() {
    return kOptions;
}

// The text's options on top of the defaults, or a message in their place, never half-read options.
// With no "?", left(-1) gives the whole text to readPlace() and readItems() is not called.
std::variant<AirOptions, QString> readAirOptions(const QString &text) {
    AirOptions options;
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    if (const std::optional<QString> problem = readPlace(text.left(question), options))
        return *problem;
    if (question >= 0)
        if (const std::optional<QString> problem = readItems(text.mid(question + 1), options))
            return *problem;
    return options;
}

QString airOptionsUsage(const QString &lead, const QString &indent) {
    // A first pass finds the widest "name=value", so that the descriptions line up. The longest is
    // "duplex=half" with 11 characters, so with the gap of two each description starts 13
    // characters after the lead or indent.
    qsizetype width = 0;
    for (const AirOption &option : kOptions)
        if (!option.brokerOnly)
            width = std::max(width, withValue(option).size());
    QString usage;
    for (const AirOption &option : kOptions)
        if (!option.brokerOnly)
            usage += (usage.isEmpty() ? lead : indent) +
                     withValue(option).leftJustified(width + 2) + QString::fromUtf8(option.usage) +
                     u'\n';
    // The broker's options share one closing line, as names with their values: "tls=1", but
    // "user=" where the table gives no value.
    return usage + indent + QStringLiteral("经 MQTT 服务器时还有 ") + namesOf(true, withValue) +
           u'\n';
}

QString airStatusText(const QString &text) {
    // Each fault in the words of its option, with its unit; what says nothing is left out.
    static const QHash<QString, QString> kWords = {
        {QStringLiteral("loss"), QStringLiteral("loss %1%")},
        {QStringLiteral("delay"), QStringLiteral("delay %1 ms")},
        {QStringLiteral("fade"), QStringLiteral("fade %1 ms")},
        {QStringLiteral("goodloss"), QStringLiteral("goodloss %1%")},
        {QStringLiteral("ber"), QStringLiteral("ber %1")},
        {QStringLiteral("jitter"), QStringLiteral("jitter %1 ms")},
        {QStringLiteral("reorder=1"), QStringLiteral("reorder")},
        {QStringLiteral("duplex=half"), QStringLiteral("duplex half")},
    };
    const qsizetype question = text.indexOf(u'?');
    if (question < 0)
        return text;
    QStringList rest;
    QStringList faults;
    for (const QString &item : text.mid(question + 1).split(u'&')) {
        const QString key = item.section(u'=', 0, 0);
        const QString value = item.section(u'=', 1);
        // The whole item is looked up before its name: "reorder=1" and "duplex=half" are entries
        // of their own, with words that take no value. Their other values fall to the next branch
        // and are left out.
        if (kWords.contains(item))
            faults << kWords.value(item);
        else if (key == QLatin1String("reorder") || key == QLatin1String("duplex"))
            continue; // reorder=0, duplex=full: as without them
        else if (kWords.contains(key))
            faults << kWords.value(key).arg(value);
        else
            rest << item;
    }
    // The "?" returns only if something other than a fault is left: "AIR?loss=10" is shown as "AIR
    // · loss 10%".
    QString shown = text.left(question);
    if (!rest.isEmpty())
        shown += u'?' + rest.join(u'&');
    for (const QString &fault : std::as_const(faults))
        shown += QStringLiteral(" · ") + fault;
    return shown;
}
