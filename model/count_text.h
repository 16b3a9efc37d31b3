// Counts as a user reads them in a message: digits in groups of three.
#pragma once

#include <cstdint>
#include <string>

namespace meshmark {

inline std::string CountText(std::uint64_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

inline std::string CountText(std::int64_t count) {
    return count < 0 ? "-" + CountText(static_cast<std::uint64_t>(-(count + 1)) + 1)
                     : CountText(static_cast<std::uint64_t>(count));
}

}  // namespace meshmark
