// Which bits a new copy may carry: far from every other copy of the same
// model, and from what unmarked models read. docs/trace.md gives the reasons
// for the numbers.
#pragma once

#include <optional>
#include <vector>

#include "registry/payload.h"

namespace meshmark::registry {

// Copies of one model differ in at least this many of the 96 bits, so that a
// reading with u undecided groups and e wrong bits is still nearest to its
// own copy whenever 2e + u < kMinDistance.
constexpr int kMinDistance = 24;
// Fresh draws tried for one copy before the model counts as full. A draw
// clashes with probability about 1.6e-7 per copy of the model, so this
// bound is reached only with about ten million copies of one model.
constexpr int kDrawAttempts = 64;

// What a model without a mark tends to read: polygons whose votes tie vote
// '0', and all zeros is a valid code word. It counts as a copy of every model.
Payload UnmarkedReading();

// The first payload of `taken` (or the unmarked reading, index none) closer
// to `bits` than kMinDistance.
struct Clash {
    std::optional<std::size_t> index;
    int distance;
};
std::optional<Clash> FirstClash(const Payload& bits, const std::vector<Payload>& taken);

// 96 bits from the operating system's random source.
Payload RandomPayload();

}  // namespace meshmark::registry
