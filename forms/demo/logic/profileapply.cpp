/*
 * Steps through a run one question at a time: next() sends what is due, then an answer, a status
 * or the timeout calls next() again. An apply reads the frequency, sets it if needed, reads
 * everything back and compares; a plain read starts at the reading back. The current step and the
 * code waited for decide which incoming signals count, and others are ignored. A run that reaches
 * its end emits finished(), while a stopped one emits nothing.
 */
#include "forms/demo/logic/profileapply.h"

#include "forms/demo/logic/replywatch.h"
#include "protocol/protocol.h"

namespace {

const QList<uint8_t> kEveryQuery{protocol::kFrequency, protocol::kIdentityAddress,
                                 protocol::kDestinationAddress, protocol::kVersion};

int fieldOf(uint8_t code) {
    const protocol::Query *query = protocol::queryByCode(code);
    return query ? query->field : 0;
}

} // namespace

QString FieldCheck::text() const {
    switch (outcome) {
    case Outcome::Same:
        return QStringLiteral("一致");
    case Outcome::Set:
        return QStringLiteral("已设置");
    case Outcome::Differs:
        break;
    }
    return QStringLiteral("不符：") + why;
}

ProfileApply::ProfileApply(ReplyWatch &watch, Query query, Command command, QObject *parent)
    : QObject(parent), m_query(std::move(query)), m_command(std::move(command)) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &ProfileApply::onTimeout);
    connect(&watch, &ReplyWatch::answered, this, &ProfileApply::onAnswered);
    connect(&watch, &ReplyWatch::status, this, &ProfileApply::onStatus);
}

void ProfileApply::read() {
    // The empty profile selects the path that only queries. The flag is cleared after the call
    // because apply() sets it, so the run must not finish inside that call.
    apply(ModuleProfile{});
    m_applying = false;
}

void ProfileApply::apply(const ModuleProfile &profile) {
    m_profile = profile;
    m_before = m_after = ModuleProfile{};
    m_checks.clear();
    m_setTried = false;
    m_setProblem.clear();
    m_missing = 0;
    m_applying = true;
    m_running = true;
    m_step = Step::ReadBefore;
    m_queue = {protocol::kFrequency};
    // A read asks every parameter once: the frequency before is the frequency after.
    if (profile == ModuleProfile{}) {
        m_step = Step::ReadBack;
        m_queue = kEveryQuery;
    }
    next();
}

void ProfileApply::stop() {
    m_running = false;
    m_timeout.stop();
    m_queue.clear();
}

void ProfileApply::next() {
    if (!m_running)
        return;
    if (!m_queue.isEmpty()) {
        ask(m_queue.takeFirst());
        return;
    }
    switch (m_step) {
    case Step::ReadBefore:
        // No setting is sent for a frequency that gives no frame or that the module already has. A
        // module that did not answer left this field empty, which differs, so the setting is
        // tried.
        if (const auto frame = setfrequencyframe(m_profile.frequency);
            frame && m_before.frequency != m_profile.frequency) {
            m_step = Step::SetFrequency;
            m_setTried = true;
            // The wait is set up before the command goes out, so an answer that comes during the
            // call is already expected.
            m_waitingFor = protocol::kSetFrequency;
            m_timeout.start(m_replyMs);
            m_command(*frame);
            return;
        }
        [[fallthrough]];
    case Step::SetFrequency:
        // Reached with or without a setting, and also after one that was refused or not answered:
        // the values read back decide the result.
        m_step = Step::ReadBack;
        m_queue = kEveryQuery;
        next();
        return;
    case Step::ReadBack:
        m_running = false;
        if (m_applying)
            compare();
        else
            m_before = m_after;
        // m_running is false by now, so a slot may start another run.
        emit finished();
        return;
    }
}

void ProfileApply::ask(uint8_t code) {
    m_waitingFor = code;
    m_timeout.start(m_replyMs);
    m_query(code);
}

void ProfileApply::onAnswered(uint8_t code, const QString &text) {
    // Clearing m_waitingFor after each answer makes a repeated one drop out here.
    if (!m_running || code != m_waitingFor || m_step == Step::SetFrequency)
        return;
    (m_step == Step::ReadBefore ? m_before : m_after).setField(fieldOf(code), text);
    m_timeout.stop();
    m_waitingFor = 0;
    next();
}

void ProfileApply::onStatus(uint8_t code) {
    // kStarted does not end the wait, and the timeout keeps running for the status that does.
    if (!m_running || m_step != Step::SetFrequency || code == protocol::kStarted)
        return;
    if (code != protocol::kFrequencySet)
        m_setProblem = QString::fromUtf16(protocol::statusByCode(code)->text);
    m_timeout.stop();
    m_waitingFor = 0;
    next();
}

void ProfileApply::onTimeout() {
    if (!m_running)
        return;
    // Silence does not end the run. With the default 2000 ms, applying a valid frequency to a
    // silent module takes six waits, about 12 seconds: one read, the setting and four reads back.
    if (m_step == Step::SetFrequency)
        m_setProblem = QStringLiteral("设置频率没有应答（%1 ms 内）").arg(m_replyMs);
    else
        ++m_missing;
    m_waitingFor = 0;
    next();
}

void ProfileApply::compare() {
    m_checks.clear();
    for (int number = 1; number <= 4; ++number) {
        FieldCheck check;
        check.module = m_after.field(number);
        const QString wanted = m_profile.field(number);
        const bool frequency = number == 1;
        // An empty profile field demands nothing and passes even without an answer. A frequency
        // that matches counts as set only if a setting was tried: 433000,433000 before and
        // 433025,433025 wanted and read back gives Set, but 433025,433025 from the start gives
        // Same.
        if (wanted.isEmpty() || (!check.module.isEmpty() && check.module == wanted)) {
            check.outcome = frequency && m_setTried && !wanted.isEmpty()
                                ? FieldCheck::Outcome::Set
                                : FieldCheck::Outcome::Same;
        } else if (frequency && !m_setProblem.isEmpty()) {
            // The reason the setting failed comes before a missing answer or a differing value, as
            // it explains both.
            check.why = m_setProblem;
        } else if (check.module.isEmpty()) {
            check.why = QStringLiteral("没有应答（%1 ms 内）").arg(m_replyMs);
        } else {
            check.why = QStringLiteral("模块为 %1").arg(check.module);
        }
        m_checks << check;
    }
}
