#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <optional>

// The packet view's lines: at most `limit` of them, the oldest going first, so that memory
// stays bounded however long the view is open. Lines are numbered from the first ever added,
// so that a place found by a search stays the same line while older ones go.
class LineStore {
public:
    static constexpr int kDefaultLimit = 10'000;

    explicit LineStore(int limit = kDefaultLimit) : m_limit(std::max(limit, 1)) {}

    void add(QString line);
    void clear();
    void setLimit(int limit);
    int limit() const { return m_limit; }
    qsizetype size() const { return qsizetype(m_lines.size()); }
    // The number of the oldest line kept, and of the line after the newest.
    quint64 firstNumber() const { return m_dropped; }
    quint64 endNumber() const { return m_dropped + m_lines.size(); }
    // The line of this number, if it is still kept.
    std::optional<QString> line(quint64 number) const;

    // The next line after `after` (none: from the oldest) that holds the text, or, as hex
    // (groups "41:42:" or digits "4142", with or without spaces), the bytes; wraps round once.
    std::optional<quint64> find(const QString &what, std::optional<quint64> after = {}) const;
    // What a line must hold to match: the text as it is, and its hex groups if it reads as hex.
    static QStringList needles(const QString &what);

private:
    std::deque<QString> m_lines;
    quint64 m_dropped = 0;
    int m_limit;
};
