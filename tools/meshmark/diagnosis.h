// The one-line answer to "what is the matter with this model?", drawn from
// the stage data that `inspect` reports.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace meshmark::cli {

struct Diagnosis {
    // "marked", "repaired", "reversed", "damaged", "not marked",
    // "too few faces", "grouping failed", "no reference point",
    // "too few points", "unreadable", "unsupported type".
    std::string kind;
    std::string text;
};

// A group whose larger kind holds this share or less on average is taken as
// voting by chance: marked groups decide by more than kVoteShare, most near 1.
constexpr double kChanceMeanShare = 0.75;
// Reading every polygon reversed must beat the direct reading by this much in
// mean share to call a model a reversed copy.
constexpr double kReversalMargin = 0.02;

// `report`: the object `inspect` builds, up to its verdict.
Diagnosis Diagnose(const nlohmann::ordered_json& report);

// The mean share of the larger kind over the groups of `groups` (inspect's
// "groups" array); groups without votes count as 0.5.
double MeanWinningShare(const nlohmann::ordered_json& groups);

}  // namespace meshmark::cli
