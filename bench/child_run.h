// Running one measurement in a child process of its own, so that its peak
// resident memory is its own: a fresh child starts from the small parent, and
// its peak is reset just before the measured work.
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <optional>

namespace meshmark::bench {

// What one measurement reports; a field it does not measure stays NaN.
enum Field {
    kFileBytesSeconds,
    kReadSeconds,
    kCleanSeconds,
    kReferencePointsSeconds,
    kGroupingSeconds,
    kVotingSeconds,
    kHammingSeconds,
    kFilesSeconds,
    kCleanPoints,
    kCallSeconds,
    kCallPeakBytes,
    kCallResult,
    kVtkReadSeconds,
    kVtkCleanSeconds,
    kVtkPeakBytes,
    kPreCheckSeconds,
    kObjReaderSeconds,
    kTinyObjSeconds,
    kVtkPathReadSeconds,
    kByteFloorSeconds,
    kStlRecordsSeconds,
    kMiniplySeconds,
    kFastObjSeconds,
    kRapidObjOneCoreSeconds,
    kRapidObjSeconds,
    kCallOn1ThreadSeconds,
    kCallOn2ThreadsSeconds,
    kCallOn4ThreadsSeconds,
    kCallOn8ThreadsSeconds,
    kFieldCount
};

using Sample = std::array<double, kFieldCount>;

inline Sample EmptySample() {
    Sample sample;
    sample.fill(std::numeric_limits<double>::quiet_NaN());
    return sample;
}

// Runs `measure` in a forked child whose standard output goes to /dev/null;
// nothing when the child fails or dies.
std::optional<Sample> RunInChild(const std::function<Sample()>& measure);

// Forgets the peak resident memory so far (Linux: /proc/self/clear_refs).
void ResetPeakMemory();

// The peak resident memory of this process since the last reset, in bytes.
double PeakMemoryBytes();

}  // namespace meshmark::bench
