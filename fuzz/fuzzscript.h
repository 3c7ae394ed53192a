#pragma once

// What the fuzz programs share: the input read as a script from the front, and a broken rule
// that stops the run with a message and leaves the input behind.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzzFail(const char *target, const char *what, const QString &detail) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n",
                     (detail.size() > 300 ? detail.left(300) + QStringLiteral("...") : detail)
                         .toUtf8()
                         .constData());
    std::abort();
}

// Each program defines fail(what, detail) with its own name.
#define CHECK(cond, ...)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fail(__VA_ARGS__);                                                                     \
    } while (0)

// Reads the input from the front; past its end every byte is 0.
class ScriptReader {
public:
    ScriptReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};
