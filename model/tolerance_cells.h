// Cells of a grid in which values (stored as floats) within a tolerance of
// about 1e-6 of one another are found: cells four tolerances wide, so that
// the values within the tolerance of one lie in at most two neighbouring
// cells. From 32 on floats lie farther apart than the tolerance, so there a
// value's cell is the value itself: a value within the tolerance is the same
// float, and cell numbers never lose the precision to tell cells apart.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace meshmark {

class ToleranceCells {
public:
    explicit ToleranceCells(double tolerance) : tolerance_(tolerance), width_(4 * tolerance) {}

    std::int64_t Cell(double value) const {
        if (std::abs(value) < kExact) return static_cast<std::int64_t>(std::floor(value / width_));
        const auto single = static_cast<float>(value);
        std::uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        return kExactCells + bits;
    }

    // The cells of the values that may lie within the tolerance of `value`
    // (a margin for the rounding of the divisions included).
    void Around(double value, std::int64_t& first, std::int64_t& last) const {
        if (std::abs(value) >= kExact) {
            first = last = Cell(value);
            return;
        }
        first = static_cast<std::int64_t>(std::floor((value - tolerance_) / width_ - 1e-6));
        last = static_cast<std::int64_t>(std::floor((value + tolerance_) / width_ + 1e-6));
    }

private:
    static constexpr double kExact = 32;
    static constexpr std::int64_t kExactCells = std::int64_t{1} << 62;
    double tolerance_, width_;
};

}  // namespace meshmark
