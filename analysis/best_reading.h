// Which reading of a file explains it best: as it stands, or with one of the
// uniform corner edits undone. A copy whose every polygon was edited alike
// still reads, often with a positive verdict, but it reads a false mark
// (turned by two, or reversed, it reads the bitwise complement); the edit
// undone gives the mark back with groups that decide more clearly.
#pragma once

#include <string>
#include <vector>

#include "reading/reading_trace.h"

namespace meshmark {

// Another reading must beat the reading as it stands by this much in mean
// share to be taken as the better one.
constexpr double kPermutationMargin = 0.02;

struct ReadingChoice {
    CornerPermutation corners = CornerPermutation::AsIs;
    // Reversed and TurnedByOne explain the file alike: on triangles both read
    // each one from its last corner, so which of the two edits was made
    // cannot be told.
    bool alike = false;
};

// The reading as it stands, `asIs`, unless one of `others` shows a mark
// (ReadsAsMarked) and `asIs` shows none, or shows one less clearly by more
// than kPermutationMargin.
ReadingChoice BestReading(const ReadingTrace& asIs, const std::vector<ReadingTrace>& others);

// Whether the file as it stands carries a mark: its own reading shows one
// and no other reading explains it better. What "marked" means in every
// summary and JSON object.
bool MarkedAsItStands(const ReadingTrace& asIs, const ReadingChoice& choice);

// The reading of `readings` under `corners`; null when it is not there.
const ReadingTrace* ReadingUnder(const std::vector<ReadingTrace>& readings, CornerPermutation corners);

// The edit that a choice undoes, as a diagnosis starts: "every polygon looks
// reversed (flipped normals, or a mirrored export)", "every polygon's corners
// look turned by two places", ...; empty for AsIs.
std::string EditInWords(const ReadingChoice& choice);

// The one line extract prints when another reading is the better one:
// "reads better reversed: run meshmark inspect", ...; empty for AsIs.
std::string ReadingHint(const ReadingChoice& choice);

// "reversed", "turned by one", "turned by two", "reversed or turned by one",
// or "as is": a name for JSON.
std::string ChoiceName(const ReadingChoice& choice);

}  // namespace meshmark
