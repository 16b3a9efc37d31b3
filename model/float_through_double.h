// A float as VTK stores one that it took through a double, as its readers and
// its cleaning filter do: the same value, but a signalling NaN comes out quiet
// (the compiler may drop the casts, so the quieting is done on the bits).
#pragma once

#include <cstdint>
#include <cstring>

namespace meshmark {

inline float FloatOfBitsThroughDouble(std::uint32_t bits) {
    const bool isNaN = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
    if (isNaN) bits |= 0x00400000u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline float FloatThroughDouble(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return FloatOfBitsThroughDouble(bits);
}

// A double goes through unchanged.
inline double FloatThroughDouble(double value) { return value; }

}  // namespace meshmark
