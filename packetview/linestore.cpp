/*
 * Keeps lines in a deque and counts those removed in m_dropped, so a line's number is m_dropped
 * plus its index. With a limit of 3 and five lines added, m_dropped is 2 and numbers 2 to 4
 * remain.
 */
#include "packetview/linestore.h"

#include <QRegularExpression>
#include <QStringList>

void LineStore::add(QString line) {
    m_lines.push_back(std::move(line));
    while (qsizetype(m_lines.size()) > m_limit) {
        m_lines.pop_front();
        ++m_dropped;
    }
}

void LineStore::clear() {
    // Cleared lines count as dropped, so numbering goes on and an old number never names a new
    // line.
    m_dropped += m_lines.size();
    m_lines.clear();
}

void LineStore::setLimit(int limit) {
    m_limit = std::max(limit, 1);
    while (qsizetype(m_lines.size()) > m_limit) {
        m_lines.pop_front();
        ++m_dropped;
    }
}

std::optional<QString> LineStore::line(quint64 number) const {
    if (number < firstNumber() || number >= endNumber())
        return std::nullopt;
    return m_lines[size_t(number - m_dropped)];
}

QStringList LineStore::needles(const QString &what) {
    QStringList found;
    if (what.isEmpty())
        return found;
    found << what;
    // Hex: digit pairs, apart or run together, with ':' or spaces between them.
    static const QRegularExpression hex(QStringLiteral("^\\s*([0-9A-Fa-f]{2}[:\\s]*)+$"));
    // "4142" and "41 42" both add "41:42:", the form traffic lines use; "41:42:" is already in the
    // list and is not added twice.
    if (hex.match(what).hasMatch()) {
        QString digits = what;
        digits.remove(QRegularExpression(QStringLiteral("[:\\s]")));
        if (digits.size() % 2 == 0) {
            QString groups;
            for (qsizetype i = 0; i < digits.size(); i += 2)
                groups += digits.mid(i, 2).toUpper() + u':';
            if (!found.contains(groups))
                found << groups;
        }
    }
    return found;
}

std::optional<quint64> LineStore::find(const QString &what, std::optional<quint64> after) const {
    const QStringList wanted = needles(what);
    if (wanted.isEmpty() || m_lines.empty())
        return std::nullopt;
    const quint64 count = m_lines.size();
    quint64 from = 0;
    // Starts behind `after`, which is therefore tried last. With numbers 2 to 4 and `after` 3, the
    // indexes run 2, 0, 1. If `after` was already dropped, the search starts at the oldest line.
    if (after && *after >= firstNumber())
        from = std::min<quint64>(*after - firstNumber() + 1, count);
    for (quint64 i = 0; i < count; ++i) {
        const quint64 index = (from + i) % count;
        const QString &text = m_lines[size_t(index)];
        for (const QString &needle : wanted)
            if (text.contains(needle, Qt::CaseInsensitive))
                return firstNumber() + index;
    }
    return std::nullopt;
}
