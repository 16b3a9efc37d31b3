// Exact point merging with a cost bounded whatever the coordinates: the
// table behind vtkExactMergePoints and the binary STL reader, and the
// sort-based merging of a whole array of points behind the exact cleaning.
//
// Points are equal when all three coordinates compare equal in the precision
// they are stored in (so -0 equals +0, and a NaN equals nothing). A hash table
// of point ids with linear probing finds equal points; no probe goes more than
// kMaxProbes slots from a point's home slot, and a point whose window of slots
// is full goes to an ordered map instead. Crafted coordinates whose hashes
// collide therefore cost O(log n) per point, not O(n), and a point with a NaN
// coordinate is never filed at all: it can match nothing, and all NaNs of one
// bit pattern would share one home slot.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

namespace meshmark {

// The hash every table uses for a point, exposed so that a test can build
// points whose hashes collide.
template <typename Value>
std::uint64_t ExactPointHash(const Value p[3]) {
    using Bits = std::conditional_t<sizeof(Value) == 4, std::uint32_t, std::uint64_t>;
    // splitmix64's finaliser: coordinates differ mostly in their low mantissa bits.
    auto mix = [](std::uint64_t h) {
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebULL;
        return h ^ (h >> 31);
    };
    std::uint64_t h = 0;
    for (int axis = 2; axis >= 0; --axis) {
        // -0 and +0 compare equal, so they must hash alike (whatever the rounding mode).
        const Value value = p[axis] == Value(0) ? Value(0) : p[axis];
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        h = mix(static_cast<std::uint64_t>(bits) ^ h);
    }
    return h;
}

// Point ids filed by their coordinates. `Coordinates` is a callable
// coordinates(id, Value out[3]) giving a filed point's stored coordinates; it
// is passed to each call because the store may move as it grows.
template <typename Value>
class ExactPointTable {
public:
    static constexpr std::size_t kMaxProbes = 16;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // so ids up to 2^32 - 2 fit

    explicit ExactPointTable(std::size_t expectedPoints = 0) { Reset(expectedPoints); }

    void Reset(std::size_t expectedPoints) {
        slots_.assign(SlotsFor(expectedPoints), kEmpty);
        filedInSlots_ = 0;
        overflow_.clear();
    }

    // The id of a filed point equal to p, or -1 (always for a NaN).
    template <typename Coordinates>
    std::int64_t Find(const Value p[3], const Coordinates& coordinates) const {
        if (HasNaN(p)) return -1;
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = ExactPointHash(p) & mask;
        for (std::size_t probe = 0; probe < kMaxProbes; ++probe, slot = (slot + 1) & mask) {
            const std::uint32_t id = slots_[slot];
            // A window with a free slot never sent a point to the overflow map.
            if (id == kEmpty) return -1;
            Value stored[3];
            coordinates(id, stored);
            if (stored[0] == p[0] && stored[1] == p[1] && stored[2] == p[2]) return id;
        }
        if (overflow_.empty()) return -1;
        const auto found = overflow_.find(KeyOf(p));
        return found == overflow_.end() ? -1 : static_cast<std::int64_t>(found->second);
    }

    // Files point `id` under its stored coordinates. Ids above 2^32 - 2 (some
    // 50 GB of points) and NaN points are not filed: later points never merge
    // with them.
    template <typename Coordinates>
    void File(std::int64_t id, const Coordinates& coordinates) {
        if (id < 0 || id >= static_cast<std::int64_t>(kEmpty)) return;
        Value p[3];
        coordinates(id, p);
        if (HasNaN(p)) return;
        if (2 * (filedInSlots_ + 1) > slots_.size()) Grow(coordinates);
        Place(static_cast<std::uint32_t>(id), p);
    }

private:
    using Key = std::array<Value, 3>;
    // Orders keys by value, -0 and +0 alike; keys never hold a NaN.
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        }
    };

    static bool HasNaN(const Value p[3]) { return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]); }
    static Key KeyOf(const Value p[3]) { return {p[0], p[1], p[2]}; }

    static std::size_t SlotsFor(std::size_t points) {
        std::size_t slots = 1024;
        while (slots / 2 < points) slots *= 2;
        return slots;
    }

    void Place(std::uint32_t id, const Value p[3]) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = ExactPointHash(p) & mask;
        for (std::size_t probe = 0; probe < kMaxProbes; ++probe, slot = (slot + 1) & mask) {
            if (slots_[slot] == kEmpty) {
                slots_[slot] = id;
                ++filedInSlots_;
                return;
            }
        }
        overflow_.emplace(KeyOf(p), id);  // an equal point filed earlier keeps its place
    }

    // Doubles the table and files every point again, in id order, so that of
    // points filed twice under one key the earliest is still found first.
    // Amortised over the insertions this is O(n log n).
    template <typename Coordinates>
    void Grow(const Coordinates& coordinates) {
        std::vector<std::uint32_t> ids;
        ids.reserve(filedInSlots_ + overflow_.size());
        for (const std::uint32_t id : slots_) {
            if (id != kEmpty) ids.push_back(id);
        }
        for (const auto& entry : overflow_) ids.push_back(entry.second);
        std::sort(ids.begin(), ids.end());
        const std::size_t size = slots_.size() * 2;
        slots_.assign(size, kEmpty);
        filedInSlots_ = 0;
        overflow_.clear();
        for (const std::uint32_t id : ids) {
            Value p[3];
            coordinates(id, p);
            Place(id, p);
        }
    }

    std::vector<std::uint32_t> slots_;  // a power of 2, at most half full
    std::size_t filedInSlots_ = 0;
    std::map<Key, std::uint32_t, KeyLess> overflow_;
};

constexpr std::uint32_t kEqualsNothing = 0xFFFFFFFFu;

// For each of the `count` points of `xyz` (three values each, count below
// 2^32 - 1), the index of the first point exactly equal to it (its own index
// for that first one), or kEqualsNothing for a point with a NaN coordinate.
// Sort-based, so its passes run through memory in order whatever the order
// of the points: the points are dealt into buckets by hash, each bucket
// sorted by (hash, index), and each run of one hash sorted by coordinates.
// O(n log n) at worst, even when crafted coordinates share one hash.
template <typename Value>
std::vector<std::uint32_t> FirstEqualPoints(const Value* xyz, std::size_t count) {
    std::vector<std::uint32_t> first(count, kEqualsNothing);
    auto isNaN = [](const Value* p) { return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]); };
    // Key: 32 bits of hash above the index, so that sorting keys sorts by
    // hash and then by index.
    auto hashOf = [](const Value* p) { return static_cast<std::uint32_t>(ExactPointHash(p) >> 32); };
    // About eight points a bucket, so that each sort is short.
    const int bucketBits = std::clamp(static_cast<int>(std::log2(static_cast<double>(count) / 8 + 1)), 12, 22);
    std::vector<std::size_t> start((std::size_t(1) << bucketBits) + 1, 0);
    std::vector<std::uint32_t> hashes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Value* p = xyz + 3 * i;
        if (isNaN(p)) continue;
        hashes[i] = hashOf(p);
        ++start[(hashes[i] >> (32 - bucketBits)) + 1];
    }
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<std::uint64_t> keys(start.back());
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < count; ++i) {
            if (isNaN(xyz + 3 * i)) continue;
            const std::uint32_t h = hashes[i];
            keys[next[h >> (32 - bucketBits)]++] = (std::uint64_t(h) << 32) | i;
        }
    }
    std::vector<std::uint32_t>().swap(hashes);
    for (std::size_t b = 0; b + 1 < start.size(); ++b) std::sort(keys.begin() + start[b], keys.begin() + start[b + 1]);

    auto indexOf = [](std::uint64_t key) { return static_cast<std::uint32_t>(key); };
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
    for (std::size_t run = 0; run < keys.size();) {
        std::size_t end = run + 1;
        while (end < keys.size() && (keys[end] >> 32) == (keys[run] >> 32)) ++end;
        if (end - run > 1) std::sort(keys.begin() + run, keys.begin() + end, before);
        for (std::size_t k = run; k < end; ++k) {
            const std::uint32_t index = indexOf(keys[k]);
            const bool equalsPrevious = k > run && same(index, indexOf(keys[k - 1]));
            first[index] = equalsPrevious ? first[indexOf(keys[k - 1])] : index;
        }
        run = end;
    }
    return first;
}

}  // namespace meshmark
