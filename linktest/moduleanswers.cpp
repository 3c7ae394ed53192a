/*
 * Makes the query frames and picks their answers out of reply bytes that may come in pieces.
 * feed() keeps an unfinished tail in m_held for its next call and stores each answer by its
 * query's field number, by which lines() looks it up. clear() empties both.
 */
#include "linktest/moduleanswers.h"

#include "protocol/fieldtext.h"
#include "protocol/protocol.h"

namespace {

// The query's name without its key: "频率(&F)" is 频率.
QString queryName(const protocol::Query &query) {
    const QString button = QString::fromUtf16(query.button);
    // Without a bracket indexOf() gives -1, and left(-1) is the whole name.
    return button.left(button.indexOf(u'('));
}

} // namespace

QByteArray ModuleAnswers::queries() {
    QByteArray frames;
    for (const protocol::Query &query : protocol::kQueries)
        frames.append(char(protocol::kStart)).append(char(query.code));
    return frames;
}

void ModuleAnswers::clear() {
    m_held.clear();
    for (QString &answer : m_answers)
        answer.clear();
}

void ModuleAnswers::feed(QByteArrayView replyBytes) {
    m_held.append(replyBytes);
    qsizetype at = 0;
    while (at + 2 <= m_held.size()) {
        if (uint8_t(m_held[at]) != protocol::kStart) {
            ++at;
            continue;
        }
        const protocol::Query *query = protocol::queryByCode(uint8_t(m_held[at + 1]));
        if (!query) {
            at += 2; // a status or another reply
            continue;
        }
        if (m_held.size() - at - 2 < query->payloadLength)
            break; // the rest of this answer is still to come
        // Fields count from 1, the list from 0. A later answer to the same query replaces the
        // earlier.
        m_answers[query->field - 1] =
            fieldtext(query->format, QByteArrayView(m_held).sliced(at + 2, query->payloadLength));
        // Stepping over the payload keeps a start byte within it from being read as a new reply.
        at += 2 + query->payloadLength;
    }
    m_held.remove(0, at);
}

QStringList ModuleAnswers::lines() const {
    QStringList lines;
    for (const protocol::Query &query : protocol::kQueries) {
        const QString &answer = m_answers[query.field - 1];
        lines << QStringLiteral("%1,%2").arg(queryName(query),
                                             answer.isEmpty() ? QStringLiteral("未知") : answer);
    }
    return lines;
}
