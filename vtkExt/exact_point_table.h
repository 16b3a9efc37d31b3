// Exact point merging with a cost bounded whatever the coordinates: the
// table behind vtkExactMergePoints and the STL readers, and the sort-based
// merging of a whole array of points behind the exact cleaning.
//
// Points are equal when all three coordinates compare equal in the precision
// they are stored in (so -0 equals +0, and a NaN equals nothing). Both hash a
// point under a key drawn from the system's random source for each table and
// each call: a file cannot choose coordinates that collide, as what collides
// under one key is spread out under another, and no result depends on the key.
// The table probes linearly, and its slots hold each point's coordinates
// beside its id, so that a probe costs one memory access. Should a key still
// be met by a flood, no probe goes more than kMaxProbes slots from a point's
// home slot, and a point whose window of slots is full goes to an ordered map
// instead: O(log n) per point, not O(n). A point with a NaN coordinate is
// never filed: it can match nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "parallel/parts.h"
#include "platform/huge_pages.h"
#include "platform/random_source.h"

namespace meshmark {

// The key of a point hash.
struct PointHashKey {
    std::uint64_t words[4];

    // A key from the system's random source, for one table or one merging.
    static PointHashKey Drawn() {
        PointHashKey key{};
        platform::FillRandomWords(key.words, 4);
        key.words[3] |= 1;  // a multiplier, odd so that it loses no bits
        return key;
    }
};

namespace detail {

// The 128-bit product of a and b, its halves folded together.
inline std::uint64_t MultiplyFold(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
    const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const std::uint64_t low = aLow * bLow, middle1 = aHigh * bLow, middle2 = aLow * bHigh, high = aHigh * bHigh;
    const std::uint64_t carry = ((low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu)) >> 32;
    return (a * b) ^ (high + (middle1 >> 32) + (middle2 >> 32) + carry);
#endif
}

// A coordinate's bits; -0 and +0 compare equal, so they must hash alike
// (whatever the rounding mode).
template <typename Value>
std::uint64_t CoordinateBits(Value value) {
    using Bits = std::conditional_t<sizeof(Value) == 4, std::uint32_t, std::uint64_t>;
    if (value == Value(0)) value = Value(0);
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace detail

// A point's hash under `key`: two rounds of multiplying keyed words, which
// spreads the coordinates' low mantissa bits, where they differ most, over
// the whole hash. Exposed so that a test can build points that collide under
// a key it chose.
template <typename Value>
std::uint64_t ExactPointHash(const Value p[3], const PointHashKey& key) {
    using detail::CoordinateBits;
    using detail::MultiplyFold;
    const std::uint64_t* k = key.words;
    if constexpr (sizeof(Value) == 4) {
        const std::uint64_t xy = CoordinateBits(p[0]) | CoordinateBits(p[1]) << 32;
        return MultiplyFold(MultiplyFold(xy ^ k[0], CoordinateBits(p[2]) ^ k[1]) ^ k[2], k[3]);
    } else {
        return MultiplyFold(MultiplyFold(CoordinateBits(p[0]) ^ k[0], CoordinateBits(p[1]) ^ k[1]) ^ k[2],
                            CoordinateBits(p[2]) ^ k[3]);
    }
}

// Point ids filed by their coordinates, each point once: the first id filed
// under a point is the one found for it.
template <typename Value>
class ExactPointTable {
public:
    static constexpr std::size_t kMaxProbes = 16;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // so ids up to 2^32 - 2 fit

    explicit ExactPointTable(std::size_t expectedPoints = 0, const PointHashKey& key = PointHashKey::Drawn())
        : key_(key) {
        Reset(expectedPoints);
    }

    // Empties the table, with room for about `expectedPoints` (its memory
    // given back); the key stays.
    void Reset(std::size_t expectedPoints) {
        Slots(SlotsFor(expectedPoints)).swap(slots_);
        mask_ = slots_.size() - 1;
        filedInSlots_ = 0;
        overflow_.clear();
    }

    // Room for about `points` in all, made at once rather than by doubling.
    void Reserve(std::size_t points) {
        if (SlotsFor(points) > slots_.size()) Rebuild(SlotsFor(points));
    }

    std::uint64_t Hash(const Value p[3]) const { return ExactPointHash(p, key_); }

    // Starts loading the home slot of a point of this hash, for a look-up soon after.
    void Prefetch(std::uint64_t hash) const {
#if defined(__GNUC__)
        __builtin_prefetch(slots_.data() + (hash & mask_));
#else
        (void)hash;
#endif
    }

    // The id of the filed point equal to p, whose Hash is `hash`; -1 when
    // there is none (always for a NaN).
    std::int64_t Find(const Value p[3], std::uint64_t hash) const {
        if (HasNaN(p)) return -1;
        std::size_t slot = hash & mask_;
        for (std::size_t probe = 0; probe < kMaxProbes; ++probe, slot = (slot + 1) & mask_) {
            const Slot& s = slots_[slot];
            // A window with a free slot never sent a point to the overflow map.
            if (s.id == kEmpty) return -1;
            if (Same(s.xyz, p)) return s.id;
        }
        return FindOverflowed(p);
    }
    std::int64_t Find(const Value p[3]) const { return Find(p, Hash(p)); }

    // The id of the filed point equal to p, whose Hash is `hash`; when there
    // is none, p is filed under `id`, and `id` is returned. NaN points and
    // ids above 2^32 - 2 (some 50 GB of points) are not filed: later points
    // never merge with them.
    std::int64_t FindOrFile(const Value p[3], std::uint64_t hash, std::int64_t id) {
        if (HasNaN(p)) return id;
        std::size_t slot = hash & mask_;
        for (std::size_t probe = 0; probe < kMaxProbes; ++probe, slot = (slot + 1) & mask_) {
            Slot& s = slots_[slot];
            if (s.id == kEmpty) {
                if (!Fileable(id)) return id;
                if (Full()) {
                    Rebuild(slots_.size() * 2);
                    Place(p, hash, static_cast<std::uint32_t>(id));
                } else {
                    s = Slot{{p[0], p[1], p[2]}, static_cast<std::uint32_t>(id)};
                    ++filedInSlots_;
                }
                return id;
            }
            if (Same(s.xyz, p)) return s.id;
        }
        const std::int64_t found = FindOverflowed(p);
        if (found >= 0) return found;
        if (Fileable(id)) overflow_.emplace(KeyOf(p), static_cast<std::uint32_t>(id));
        return id;
    }

    // How many filed points sit in the ordered map, their window of slots full.
    std::size_t Overflowed() const { return overflow_.size(); }

    // Whether the next point filed makes the table double.
    bool Full() const { return 2 * (filedInSlots_ + 1) > slots_.size(); }

private:
    // 16 bytes for floats, 32 for doubles: a slot never straddles two cache lines.
    struct alignas(sizeof(Value) == 4 ? 16 : 32) Slot {
        Value xyz[3] = {0, 0, 0};
        std::uint32_t id = kEmpty;
    };
    using Key = std::array<Value, 3>;
    // Orders keys by value, -0 and +0 alike; keys never hold a NaN.
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        }
    };

    static bool HasNaN(const Value p[3]) { return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]); }
    static bool Same(const Value a[3], const Value b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
    static bool Fileable(std::int64_t id) { return id >= 0 && id < static_cast<std::int64_t>(kEmpty); }
    static Key KeyOf(const Value p[3]) { return {p[0], p[1], p[2]}; }

    static std::size_t SlotsFor(std::size_t points) {
        std::size_t slots = 1024;
        while (slots / 2 < points) slots *= 2;
        return slots;
    }

    std::int64_t FindOverflowed(const Value p[3]) const {
        if (overflow_.empty()) return -1;
        const auto found = overflow_.find(KeyOf(p));
        return found == overflow_.end() ? -1 : static_cast<std::int64_t>(found->second);
    }

    // Files a point that is not filed yet.
    void Place(const Value p[3], std::uint64_t hash, std::uint32_t id) {
        std::size_t slot = hash & mask_;
        for (std::size_t probe = 0; probe < kMaxProbes; ++probe, slot = (slot + 1) & mask_) {
            if (slots_[slot].id == kEmpty) {
                slots_[slot] = Slot{{p[0], p[1], p[2]}, id};
                ++filedInSlots_;
                return;
            }
        }
        overflow_.emplace(KeyOf(p), id);
    }

    // Files every point again in a table of `size` slots (doubled as points
    // come in). Each point is filed once, so the order does not matter.
    // Amortised over the insertions this is O(n), and O(n log n) for points
    // in the overflow map.
    void Rebuild(std::size_t size) {
        Slots old(size);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        filedInSlots_ = 0;
        std::map<Key, std::uint32_t, KeyLess> overflowed;
        overflowed.swap(overflow_);
        for (const Slot& s : old) {
            if (s.id != kEmpty) Place(s.xyz, Hash(s.xyz), s.id);
        }
        for (const auto& entry : overflowed) Place(entry.first.data(), Hash(entry.first.data()), entry.second);
    }

    using Slots = std::vector<Slot, platform::HugePageAllocator<Slot>>;

    PointHashKey key_;
    Slots slots_;  // a power of 2, at most half full
    std::size_t mask_ = 0;
    std::size_t filedInSlots_ = 0;
    std::map<Key, std::uint32_t, KeyLess> overflow_;
};

constexpr std::uint32_t kEqualsNothing = 0xFFFFFFFFu;

// The first of the points that the parallel passes below give a thread of
// their own: fewer are not worth starting one.
constexpr std::size_t kPointsPerPart = std::size_t(1) << 15;

// For each of the `count` points of `xyz` (three values each, count below
// 2^32 - 1), the index of the first point exactly equal to it (its own index
// for that first one), or kEqualsNothing for a point with a NaN coordinate.
// Sort-based, so its passes run through memory in order whatever the order
// of the points: the points are dealt into buckets by hash (under `key`,
// drawn for the call unless a test chooses it), each bucket sorted by (hash,
// index), and each run of one hash sorted by coordinates. O(n log n) at
// worst, even for points that share one hash. Each pass is split over
// threads; the answer is one, so it does not depend on how many.
template <typename Value>
platform::UnfilledArray<std::uint32_t> FirstEqualPoints(const Value* xyz, std::size_t count,
                                                        const PointHashKey& key = PointHashKey::Drawn()) {
    platform::UnfilledArray<std::uint32_t> first(count);
    auto isNaN = [](const Value* p) { return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]); };
    // Key: 32 bits of hash above the index, so that sorting keys sorts by
    // hash and then by index.
    auto hashOf = [&key](const Value* p) { return static_cast<std::uint32_t>(ExactPointHash(p, key) >> 32); };
    // About eight points a sort; the buckets the points are dealt into, each
    // part counting its own, are fewer (each part's counts stay small), and
    // sorting a bucket by key sorts it by the finer buckets too.
    const int sortBits = std::clamp(static_cast<int>(std::log2(static_cast<double>(count) / 8 + 1)), 12, 22);
    const int bucketBits = std::min(sortBits, 16);
    const std::size_t buckets = std::size_t(1) << bucketBits;
    auto bucketOf = [bucketBits](std::uint32_t hash) { return hash >> (32 - bucketBits); };

    const std::size_t parts = parallel::PartCount(count, kPointsPerPart);
    // Per part and bucket, the count of its points, then where they go.
    std::vector<std::uint32_t> place(parts * buckets, 0);
    parallel::RunParts(parts, count, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::uint32_t* counts = place.data() + part * buckets;
        for (std::size_t i = begin; i < end; ++i) {
            const Value* p = xyz + 3 * i;
            if (isNaN(p)) {
                first[i] = kEqualsNothing;
                continue;
            }
            ++counts[bucketOf(hashOf(p))];
        }
    });
    // Bucket by bucket, the parts in order: the keys of a bucket come in
    // index order, whatever the number of parts.
    std::vector<std::size_t> start(buckets + 1, 0);
    std::size_t filed = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        start[b] = filed;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::uint32_t inPart = place[part * buckets + b];
            place[part * buckets + b] = static_cast<std::uint32_t>(filed);
            filed += inPart;
        }
    }
    start[buckets] = filed;
    platform::UnfilledArray<std::uint64_t> keys(filed);
    parallel::RunParts(parts, count, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::uint32_t* next = place.data() + part * buckets;
        for (std::size_t i = begin; i < end; ++i) {
            const Value* p = xyz + 3 * i;
            if (isNaN(p)) continue;
            const std::uint32_t h = hashOf(p);
            keys[next[bucketOf(h)]++] = (std::uint64_t(h) << 32) | i;
        }
    });
    std::vector<std::uint32_t>().swap(place);

    auto indexOf = [](std::uint64_t sortKey) { return static_cast<std::uint32_t>(sortKey); };
    auto point = [xyz](std::uint32_t index) { return xyz + 3 * std::size_t(index); };
    // Coordinates first (-0 and +0 alike), then index: equal points end up
    // together, the first of them in front.
    auto before = [&](std::uint64_t a, std::uint64_t b) {
        const Value* p = point(indexOf(a));
        const Value* q = point(indexOf(b));
        for (int axis = 0; axis < 3; ++axis) {
            if (p[axis] < q[axis]) return true;
            if (q[axis] < p[axis]) return false;
        }
        return indexOf(a) < indexOf(b);
    };
    auto same = [&](std::uint32_t a, std::uint32_t b) {
        const Value* p = point(a);
        const Value* q = point(b);
        return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
    };
    // Points of one hash share a bucket, so each bucket is settled on its
    // own, by whichever part holds it: the parts write distinct points.
    const std::size_t bucketParts = parallel::PartCount(filed, kPointsPerPart);
    parallel::RunParts(bucketParts, buckets, [&](std::size_t, std::size_t firstBucket, std::size_t endBucket) {
        for (std::size_t b = firstBucket; b < endBucket; ++b) {
            const auto bucketEnd = keys.begin() + static_cast<std::ptrdiff_t>(start[b + 1]);
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(start[b]), bucketEnd);
            for (std::size_t run = start[b]; run < start[b + 1];) {
                std::size_t end = run + 1;
                while (end < start[b + 1] && (keys[end] >> 32) == (keys[run] >> 32)) ++end;
                if (end - run > 1) std::sort(keys.begin() + run, keys.begin() + end, before);
                for (std::size_t k = run; k < end; ++k) {
                    const std::uint32_t index = indexOf(keys[k]);
                    const bool equalsPrevious = k > run && same(index, indexOf(keys[k - 1]));
                    first[index] = equalsPrevious ? first[indexOf(keys[k - 1])] : index;
                }
                run = end;
            }
        }
    });
    return first;
}

}  // namespace meshmark
