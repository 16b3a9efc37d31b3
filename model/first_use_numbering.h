// Numbering by first use, split over threads: the cleaning and the STL
// readers give a point its id where a corner first uses it, in corner order.
// Each part counts the first uses among its items, the counts add up in part
// order, and each part then numbers its own from where the parts before it
// end: the ids are those of one walk in order, whatever the number of parts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel/parts.h"

namespace meshmark {

// The parts of one numbering and, per part, the first id it gives; back()
// is the count of ids in all.
struct FirstUseParts {
    std::size_t parts = 1;
    std::size_t items = 0;
    std::vector<std::size_t> firstIds;

    std::size_t Total() const { return firstIds.back(); }

    // Calls run(part, begin, end, firstId) for each part, the same split as
    // the count.
    template <typename Run>
    void Number(Run&& run) const {
        parallel::RunParts(parts, items, [&](std::size_t part, std::size_t begin, std::size_t end) {
            run(part, begin, end, firstIds[part]);
        });
    }
};

// Splits [0, items) into parts and counts the first uses of each with
// countFirstUses(begin, end).
template <typename Count>
FirstUseParts CountFirstUses(std::size_t items, std::size_t minPerPart, Count&& countFirstUses) {
    FirstUseParts split;
    split.items = items;
    split.parts = parallel::PartCount(items, minPerPart);
    split.firstIds.assign(split.parts + 1, 0);
    parallel::RunParts(split.parts, items, [&](std::size_t part, std::size_t begin, std::size_t end) {
        split.firstIds[part + 1] = countFirstUses(begin, end);
    });
    for (std::size_t part = 0; part < split.parts; ++part) split.firstIds[part + 1] += split.firstIds[part];
    return split;
}

// Lowers `earliest` to `corner`; the minimum does not depend on the order in
// which parts offer theirs.
inline void KeepEarliest(std::atomic<std::uint32_t>& earliest, std::uint32_t corner) {
    std::uint32_t seen = earliest.load(std::memory_order_relaxed);
    while (corner < seen && !earliest.compare_exchange_weak(seen, corner, std::memory_order_relaxed)) {
    }
}

}  // namespace meshmark
