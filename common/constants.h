// The fixed numbers of the watermark layout; every stage takes them from here.
#pragma once

#include <cmath>

namespace meshmark {

// Groups per reference point, and so the length of the Hamming code word.
constexpr int kGroupCount = 103;
constexpr int kFacesPerGroup = 30;
// Strict: a group whose share equals 0.6 stays undecided.
constexpr double kVoteShare = 0.6;
// A cleaned mesh needs more points than this.
constexpr int kMinPointCount = 40000;
constexpr int kMaxReferencePoints = 3;
constexpr int kWatermarkBitCount = 96;

// Integer part of log2(103) + 1, which is 7: the checks a code word of
// kGroupCount positions needs.
inline const int kParityBitCount = static_cast<int>(std::log2(kGroupCount)) + 1;

}  // namespace meshmark
