/*
 * Scores recorded payloads against a reading and turns a score into the chance of reaching it by
 * luck. The reading is loaded once as two value words and two masks; each packed entry is then
 * compared by XOR, mask and bit count, and the best are kept in a short sorted list. The chance is
 * a binomial tail, extended over the number of records.
 */
#include "registry/matching.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>

namespace meshmark::registry {
namespace {

static_assert(kPayloadBytes == 12, "the scan reads a payload as one 64-bit and one 32-bit word");

int Ones(std::uint64_t word) { return static_cast<int>(std::bitset<64>(word).count()); }

}  // namespace

double AgreementTail(int agreeing, int decided) {
    if (agreeing <= 0) return 1;
    if (agreeing > decided) return 0;
    // C(decided, i) for i from `agreeing` up: below 2^96, exact enough in a double.
    double term = 1;
    // For 2 of 3 the term goes 1, 3, 3; the loop below adds 3 + 1 = 4, and 4 / 2^3 = 0.5.
    for (int i = 0; i < agreeing; ++i) term = term * (decided - i) / (i + 1);
    double sum = 0;
    for (int i = agreeing; i <= decided; ++i) {
        sum += term;
        term = term * (decided - i) / (i + 1);
    }
    return std::ldexp(sum, -decided);
}

double ChanceOfAgreement(int agreeing, int decided, std::int64_t records) {
    const double tail = AgreementTail(agreeing, decided);
    // With a tail of 1, log1p(-1) is minus infinity, and zero records times that is not a number.
    if (tail >= 1) return records > 0 ? 1 : 0;
    // log1p and expm1 keep the tiny chances that matter.
    return -std::expm1(static_cast<double>(records) * std::log1p(-tail));
}

BestAgreements::BestAgreements(const Reading& reading, std::size_t limit)
    : decided_(reading.DecidedCount()), limit_(limit) {
    // Add loads entries with the same copies, so the words line up whatever the machine's byte
    // order.
    std::memcpy(&value0_, reading.value.bytes.data(), 8);
    std::memcpy(&value1_, reading.value.bytes.data() + 8, 4);
    std::memcpy(&decided0_, reading.decided.bytes.data(), 8);
    std::memcpy(&decided1_, reading.decided.bytes.data() + 8, 4);
    // One slot more than the limit, because Add inserts before it drops the last entry.
    best_.reserve(limit + 1);
}

void BestAgreements::Add(const std::uint8_t* packed, std::size_t count) {
    scanned_ += static_cast<std::int64_t>(count);
    if (limit_ == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = packed + i * kPayloadBytes;
        std::uint64_t word0;
        std::uint32_t word1;
        std::memcpy(&word0, entry, 8);
        std::memcpy(&word1, entry + 8, 4);
        const int agreeing = decided_ - Ones((word0 ^ value0_) & decided0_) - Ones((word1 ^ value1_) & decided1_);
        // An equal score does not displace the last entry: the earlier scanned one stays.
        if (best_.size() == limit_ && agreeing <= best_.back().agreeing) continue;
        // At most `limit` entries move: the list stays short.
        const auto place = std::upper_bound(best_.begin(), best_.end(), agreeing,
                                            [](int value, const Entry& e) { return value > e.agreeing; });
        best_.insert(place, Entry{agreeing, Payload::FromBytes(entry)});
        if (best_.size() > limit_) best_.pop_back();
    }
}

}  // namespace meshmark::registry
