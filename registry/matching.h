// Which recorded copies a reading points to, and how far to trust it: the
// chance that a model marked for none of them agrees as well by luck.
#pragma once

#include <cstdint>
#include <vector>

#include "registry/payload.h"
#include "registry/record.h"

namespace meshmark::registry {

// A candidate is confident when a model unrelated to every record would
// agree as well with some record at most once in a million.
constexpr double kConfidentChance = 1e-6;

// The chance that uniformly random bits agree with a reading on at least
// `agreeing` of its `decided` bits: the binomial tail, P(B(decided, 1/2) >= agreeing).
double AgreementTail(int agreeing, int decided);

// The chance that at least one of `records` unrelated copies agrees that
// well: 1 - (1 - tail)^records, about records x tail when small.
double ChanceOfAgreement(int agreeing, int decided, std::int64_t records);

struct Candidate {
    Record record;
    int agreeing = 0;  // decided bits of the reading that the copy's bits match
    int decided = 0;   // bits the reading decided
    double chance = 1;  // ChanceOfAgreement over the whole registry
    bool confident = false;
    std::int64_t records = 0;  // the copies the registry held, that `chance` is over
};

// The payloads that agree best with a reading, from a scan over packed
// entries: one pass, a handful of instructions per entry.
class BestAgreements {
public:
    BestAgreements(const Reading& reading, std::size_t limit);

    // `count` entries of kPayloadBytes bytes each.
    void Add(const std::uint8_t* packed, std::size_t count);

    std::int64_t Scanned() const { return scanned_; }
    // Highest agreement first; among equals, the earlier scanned first.
    struct Entry {
        int agreeing;
        Payload payload;
    };
    const std::vector<Entry>& Best() const { return best_; }

private:
    std::uint64_t value0_, decided0_;
    std::uint32_t value1_, decided1_;
    int decided_;
    std::size_t limit_;
    std::int64_t scanned_ = 0;
    std::vector<Entry> best_;
};

}  // namespace meshmark::registry
