// Whether a reading shows a mark at all: the one rule inspect, extract,
// embed and the API share for "marked". A positive verdict is not enough: a
// mesh nobody marked often reads one, by chance or because ties vote alike.
#pragma once

#include <string>
#include <vector>

#include "detect/bit_voting.h"

namespace meshmark {

struct ReadingTrace;

// A group whose larger kind holds this share or less on average is taken as
// voting by chance: marked groups decide by more than kVoteShare, most near 1.
constexpr double kChanceMeanShare = 0.75;

// The mean share of the larger kind over the groups; groups without votes
// count as 0.5, and no groups at all give 0.5.
double MeanWinningShare(const std::vector<GroupVotes>& votes);

// The mean share of the groups the reading kept: those of the last point
// whose faces were grouped; 0.5 when there is none.
double KeptMeanShare(const ReadingTrace& reading);

// Whether `bits` say nothing: every decided one the same (all '0', as the
// ties of a regular grid vote, or its complement, all '1'), or none decided.
bool UniformBits(const std::string& bits);

// A positive verdict, bits that are not uniform, and groups that decide more
// clearly than chance.
bool ReadsAsMarked(const ReadingTrace& reading);

}  // namespace meshmark
