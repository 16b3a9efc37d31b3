/*
 * Judges whether a reading shows a mark, from its verdict, its bits and how clearly the groups of
 * the point it kept voted.
 */
#include "reading/mark_presence.h"

#include <algorithm>

#include "reading/reading_trace.h"

namespace meshmark {

double MeanWinningShare(const std::vector<GroupVotes>& votes) {
    if (votes.empty()) return 0.5;
    double sum = 0;
    for (const GroupVotes& g : votes) {
        const double zero = g.zeroVotes, one = g.oneVotes;
        // Votes of 6 against 2 give 0.75; the test for a positive sum avoids dividing by zero.
        sum += zero + one > 0 ? std::max(zero, one) / (zero + one) : 0.5;
    }
    return sum / static_cast<double>(votes.size());
}

double KeptMeanShare(const ReadingTrace& reading) {
    const PointReading* kept = KeptPoint(reading);
    return kept != nullptr ? MeanWinningShare(kept->votes) : 0.5;
}

bool UniformBits(const std::string& bits) {
    return bits.find('0') == std::string::npos || bits.find('1') == std::string::npos;
}

// A mean of exactly kChanceMeanShare does not pass.
bool ReadsAsMarked(const ReadingTrace& reading) {
    return reading.verdict && !UniformBits(reading.bits) && KeptMeanShare(reading) > kChanceMeanShare;
}

}  // namespace meshmark
