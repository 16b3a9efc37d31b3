// Numbering by first use, split over threads: the cleaning gives a point its
// id where a corner first uses it, in corner order. Passes in any order mark
// the corners that are first uses; a point's id is then the count of marks
// before its first corner, the ids of one walk in order whatever the number
// of threads.
#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace meshmark {

// Lowers `earliest` to `corner`; the minimum does not depend on the order in
// which parts offer theirs.
inline void KeepEarliest(std::atomic<std::uint32_t>& earliest, std::uint32_t corner) {
    std::uint32_t seen = earliest.load(std::memory_order_relaxed);
    while (corner < seen && !earliest.compare_exchange_weak(seen, corner, std::memory_order_relaxed)) {
    }
}

// One mark a corner (an eighth of a byte each), and once all are set, the
// count of marks before any corner.
class FirstUseMarks {
public:
    explicit FirstUseMarks(std::size_t corners)
        : words_((corners + 63) / 64), marks_(new std::atomic<std::uint64_t>[words_]), before_(words_ + 1) {
        for (std::size_t w = 0; w < words_; ++w) marks_[w].store(0, std::memory_order_relaxed);
    }

    // Safe from any thread, in any order.
    void Mark(std::size_t corner) {
        marks_[corner / 64].fetch_or(std::uint64_t(1) << (corner % 64), std::memory_order_relaxed);
    }

    // After the marking, before the ranks are asked for.
    void Count() {
        std::size_t total = 0;
        for (std::size_t w = 0; w < words_; ++w) {
            before_[w] = total;
            total += Ones(marks_[w].load(std::memory_order_relaxed));
        }
        before_[words_] = total;
    }

    // The marks before `corner`: the id its use gives, when it is a first use.
    std::size_t Rank(std::size_t corner) const {
        const std::uint64_t below = (std::uint64_t(1) << (corner % 64)) - 1;
        return before_[corner / 64] + Ones(marks_[corner / 64].load(std::memory_order_relaxed) & below);
    }

    std::size_t Total() const { return before_[words_]; }

private:
    static std::size_t Ones(std::uint64_t word) { return std::bitset<64>(word).count(); }

    std::size_t words_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> marks_;
    std::vector<std::size_t> before_;
};

}  // namespace meshmark
