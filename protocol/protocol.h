#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// The module's control frames: 0xD7, a code, and a payload whose length the code fixes. Every
// code, length, field format and status text is here once; the parser and windows read it.
namespace protocol {

constexpr uint8_t kStart = 0xD7;

// The queries, each answered with its code and a payload (kQueries below).
constexpr uint8_t kFrequency = 0xEF;
constexpr uint8_t kIdentityAddress = 0xF4;
constexpr uint8_t kDestinationAddress = 0xE3;
constexpr uint8_t kVersion = 0xEC;
// Sets both frequencies: the code, then six BCD bytes as the frequency reply gives them. The
// tool sends it only as raw hex from the command window; the module answers with a status.
constexpr uint8_t kSetFrequency = 0xF1;
constexpr int16_t kSetFrequencyLength = 8; // start byte and code included
// The statuses the module reports unasked or after a setting (kStatuses below).
constexpr uint8_t kPllUnlocked = 0xF7;
constexpr uint8_t kFrequencySet = 0xFA;
constexpr uint8_t kStarted = 0xFD;
constexpr uint8_t kOutOfRange = 0xFF;

// The reply parser's states: waiting for the start byte, for the code, or for a query's payload.
enum ReplyState : int16_t {
    WaitStart = 0,
    WaitCode = 1,
    FrequencyPayload = 2,
    IdentityPayload = 3,
    DestinationPayload = 4,
    VersionPayload = 5,
};
constexpr int16_t kLastState = VersionPayload;

// How a query's payload shows in its field of the parameter window.
enum class FieldFormat {
    SplitHex, // twelve hex digits, "," after the sixth: 010203,040506
    Hex,      // the digits of every byte run together: 12AB
    Chars,    // one character per byte
};

struct Query {
    uint8_t code;
    const char16_t *button; // the parameter window's button that asks for it
    int16_t payloadLength;
    ReplyState state;
    int field; // 1 to 4: the parameter window's Text1 to Text4
    FieldFormat format;
};

constexpr std::array<Query, 4> kQueries{{
    {kFrequency, u"频率(&F)", 6, FrequencyPayload, 1, FieldFormat::SplitHex},
    {kIdentityAddress, u"身份地址(&I)", 2, IdentityPayload, 2, FieldFormat::Hex},
    {kDestinationAddress, u"目的地址(&T)", 2, DestinationPayload, 3, FieldFormat::Hex},
    {kVersion, u"软件版本(&V)", 8, VersionPayload, 4, FieldFormat::Chars},
}};

struct Status {
    uint8_t code;
    const char16_t *text;
};

constexpr std::array<Status, 4> kStatuses{{
    {kPllUnlocked, u"锁相环无法锁定！"},
    {kFrequencySet, u"频率设置完成！"},
    {kStarted, u"模块已经开始工作！"},
    {kOutOfRange, u"设置频率超出范围！"},
}};

// The time after an unrecognised code in which the rest of its reply is collected.
constexpr int kFlushMs = 50;

const Query *queryByCode(uint8_t code);
const Query *queryByState(int16_t state);
const Status *statusByCode(uint8_t code);

} // namespace protocol
