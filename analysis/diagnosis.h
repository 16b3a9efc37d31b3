// The one-line answer to "what is the matter with this model?", drawn from
// what `inspect` found in it.
#pragma once

#include <string>
#include <vector>

#include "detect/bit_voting.h"

namespace meshmark {

struct InspectReport;

enum class DiagnosisKind {
    Marked,
    Repaired,
    Reversed,
    Damaged,
    NotMarked,
    TooFewFaces,
    GroupingFailed,
    NoReferencePoint,
    TooFewPoints,
    Unreadable,
    UnsupportedType,
};

struct Diagnosis {
    DiagnosisKind kind = DiagnosisKind::Unreadable;
    std::string text;
};

// "marked", "repaired", "reversed", "damaged", "not marked", "too few faces",
// "grouping failed", "no reference point", "too few points", "unreadable",
// "unsupported type".
const char* DiagnosisKindName(DiagnosisKind kind);

// A group whose larger kind holds this share or less on average is taken as
// voting by chance: marked groups decide by more than kVoteShare, most near 1.
constexpr double kChanceMeanShare = 0.75;
// Reading every polygon reversed must beat the direct reading by this much in
// mean share to call a model a reversed copy.
constexpr double kReversalMargin = 0.02;

// `report`: what inspect found, up to its result code (its own diagnosis is
// not read).
Diagnosis Diagnose(const InspectReport& report);

// The mean share of the larger kind over the groups; groups without votes
// count as 0.5, and no groups at all give 0.5.
double MeanWinningShare(const std::vector<GroupVotes>& votes);

}  // namespace meshmark
