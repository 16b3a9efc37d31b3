// Whose copy a model is: each of its readings matched against the registry,
// the candidates ranked by how well chance explains their agreement, and
// whether the model mixes the faces of two copies. docs/trace.md says what
// the odds mean and what a trace can and cannot tell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/matching.h"
#include "registry/record.h"

namespace meshmark::registry {

class Registry;

// Below this chance a candidate that is not confident is still named, as a
// possibility; above it the registry holds nothing that matches.
constexpr double kPossibleChance = 1e-3;

// One reading of a model: the data characters of the code word it kept,
// undecided ones ('X') included, whatever its Hamming check said, and the
// votes of the group behind each.
struct ModelReading {
    std::string permutation;  // "as is", "reversed", ...
    std::string bits;         // kWatermarkBitCount characters '0', '1' or 'X'
    std::vector<std::array<int, 2>> votes;  // per data bit, votes for '0' and '1'; empty when not known
};

struct TraceCandidate {
    Record record;
    std::string reading;  // the reading that agrees with it best ("reversed or turned by one" for readings alike)
    int agreeing = 0;     // decided bits of that reading the copy's bits match
    int decided = 0;
    // The chance that a model marked for none of the copies agrees as well
    // with one of them under one of the readings: over every copy and every
    // distinct reading tried.
    double chance = 1;
    bool confident = false;
};

// A model whose faces come from two copies of one model: where the two
// copies' bits agree, its groups read as both; where they differ, each group
// reads as the copy most of its faces come from, or decides nothing.
struct CopyMix {
    TraceCandidate first;   // the better match on its own
    // Found from what the first leaves unexplained: its agreement and chance
    // are over those bits (where the model reads other than the first copy).
    TraceCandidate second;
    int shared = 0;         // data bits on which the two copies agree
    int firstGroups = 0;    // of the others, groups that read as the first copy's bit
    int secondGroups = 0;   // as the second's
    int undecidedGroups = 0;
    // The same three counts for the groups nearer the reference point (the
    // first half of the code word) and the farther ones: a copy cut in two
    // by distance reads as one near and as the other far.
    std::array<int, 3> nearer{}, farther{};
    // Of the votes in the groups where the copies differ, the share that
    // goes the first copy's way: about the share of faces taken from it.
    std::optional<double> firstShare;
    // The largest of three chances: that a copy unrelated to the model
    // explains what the first leaves unexplained as well as the second does
    // (so the model may be the first copy alone, edited), the same the other
    // way round, and that a model marked for neither agrees as well with
    // some pair of copies where their bits agree.
    double chance = 1;
    bool confident = false;  // chance at most kConfidentChance; otherwise a possible mix
};

enum class TraceOutcome {
    Identical,  // the file's SHA-256 is that of a copy recorded
    Copy,       // one copy agrees confidently
    Mix,        // two copies each explain what the other cannot (CopyMix::confident, or possibly)
    Tie,        // two copies agree equally and confidently: a mix that cannot be shown
    Possible,   // the best agreement is unlikely by chance, but not confidently so
    NoMatch,    // nothing agrees better than chance explains
};

struct Trace {
    TraceOutcome outcome = TraceOutcome::NoMatch;
    std::optional<Record> identical;
    std::vector<TraceCandidate> candidates;  // lowest chance first
    std::optional<CopyMix> mix;
    int readings = 0;  // distinct readings matched
};

// Matches every reading (readings that read alike once, under both names)
// and keeps each copy's best reading. `limit` candidates at most.
Trace MatchReadings(Registry& registry, const std::vector<ModelReading>& readings, std::size_t limit = 5);

// A byte-identical copy: the record whose marked file has `sha256`.
Trace IdenticalCopy(const Record& record);

}  // namespace meshmark::registry
