/*
 * Hands out module addresses from pairs of a low and a high identity that lie a fixed distance
 * apart. choose() settles the identity first, because a destination nobody asked for is derived
 * from it. Nothing is stored here: the caller passes the taken identities in.
 */
#include "sim/addressbook.h"

namespace addressbook {

namespace {

constexpr uint16_t kFirstLow = 0x1234;
constexpr uint16_t kFirstHigh = 0x5678;
// The low identities of the pairs stop short of the high ones.
constexpr int kPairs = kFirstHigh - kFirstLow;

// The low half runs from 0x1234 to 0x5677 and the high half from 0x5678 to 0x9ABB, so no identity
// is in both.
std::optional<uint16_t> pairMate(uint16_t identity) {
    if (identity >= kFirstLow && identity < kFirstLow + kPairs)
        return static_cast<uint16_t>(identity - kFirstLow + kFirstHigh);
    if (identity >= kFirstHigh && identity < kFirstHigh + kPairs)
        return static_cast<uint16_t>(identity - kFirstHigh + kFirstLow);
    return std::nullopt;
}

uint16_t firstFree(const std::set<uint16_t> &taken) {
    for (int index = 0; index < kPairIdentities; ++index)
        if (!taken.contains(pairIdentity(index)))
            return pairIdentity(index);
    return kFirstLow; // every pair taken: share the first
}

} // namespace

static_assert(kPairIdentities == 2 * kPairs);

uint16_t pairIdentity(int index) {
    // Even indexes give the low half, odd ones the high: 0 to 3 give 1234, 5678, 1235, 5679.
    return static_cast<uint16_t>((index % 2 == 0 ? kFirstLow : kFirstHigh) + index / 2);
}

Addresses choose(std::optional<uint16_t> identity, std::optional<uint16_t> destination,
                 const std::set<uint16_t> &taken) {
    Addresses addresses;
    // An identity asked for is not checked against `taken`, so two modules may share one.
    addresses.identity = identity ? *identity : firstFree(taken);
    if (destination)
        addresses.destination = *destination;
    else
        addresses.destination = pairMate(addresses.identity).value_or(kBroadcast);
    return addresses;
}

bool reaches(uint16_t destination, uint16_t identity) {
    return destination == kBroadcast || destination == identity;
}

} // namespace addressbook
