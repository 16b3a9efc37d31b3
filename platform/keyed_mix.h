// Slots for tables keyed by integers a file chooses (grid cells): splitmix64's
// finaliser over the integers and a key drawn for each table from the
// system's random source, so that a file cannot aim its cells at one run of
// slots. No result depends on the key.
#pragma once

#include <cstdint>

#include "platform/random_source.h"

namespace platform {

// splitmix64's finaliser: every bit of the input moves every bit out.
inline std::uint64_t MixBits(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline std::uint64_t DrawnTableKey() {
    std::uint64_t key = 0;
    FillRandomWords(&key, 1);
    return key;
}

}  // namespace platform
