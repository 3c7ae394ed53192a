#pragma once

#include <cstdint>
#include <optional>
#include <set>

// The identity and destination addresses of the modules on one channel.
namespace addressbook {

// A destination that reaches every module.
constexpr uint16_t kBroadcast = 0xFFFF;

struct Addresses {
    uint16_t identity = 0;
    uint16_t destination = 0;
    bool operator==(const Addresses &) const = default;
};

// The addresses a joining module gets. What it asks for it gets. Without an identity it takes
// the first free one of the pairs 1234/5678, 1235/5679, ... (`taken` holds the identities of the
// modules already on the channel), and without a destination it addresses the other of its pair,
// so that two modules that ask for nothing address each other. An identity outside the pairs
// without a destination broadcasts.
Addresses choose(std::optional<uint16_t> identity, std::optional<uint16_t> destination,
                 const std::set<uint16_t> &taken);

// The identities a module that asks for none tries, in turn, on a channel with no one to ask
// which are taken: the pairs' identities in the order choose() takes them.
constexpr int kPairIdentities = 2 * (0x5678 - 0x1234);
uint16_t pairIdentity(int index);

// Whether payload sent to `destination` reaches the module with the identity `identity`.
bool reaches(uint16_t destination, uint16_t identity);

} // namespace addressbook
