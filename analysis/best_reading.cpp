/*
 * Weighs a model's own reading against readings of it with an edit of the corner order undone,
 * comparing their mean shares. BestReading makes the choice and ReadingUnder fetches the reading
 * that belongs to it. The functions that put a choice into words test `alike` before `corners`,
 * because an alike choice has its corners set as well.
 */
#include "analysis/best_reading.h"

#include <cmath>

#include "reading/mark_presence.h"

namespace meshmark {

const ReadingTrace* ReadingUnder(const std::vector<ReadingTrace>& readings, CornerPermutation corners) {
    for (const ReadingTrace& reading : readings) {
        if (reading.corners == corners) return &reading;
    }
    return nullptr;
}

ReadingChoice BestReading(const ReadingTrace& asIs, const std::vector<ReadingTrace>& others) {
    ReadingChoice choice;
    const bool asIsMarked = ReadsAsMarked(asIs);
    const double asIsShare = KeptMeanShare(asIs);
    const ReadingTrace* best = nullptr;
    for (const ReadingTrace& reading : others) {
        // A reading that shows no mark is dropped before its share is looked at, so a high share
        // alone cannot win.
        if (reading.corners == CornerPermutation::AsIs || !ReadsAsMarked(reading)) continue;
        const double share = KeptMeanShare(reading);
        // With the file's own reading marked at 0.80, a share of 0.81 is passed over and 0.83 goes
        // on. When its own reading shows no mark, a marked one goes on whatever its share.
        if (asIsMarked && share <= asIsShare + kPermutationMargin) continue;
        if (best == nullptr || share > KeptMeanShare(*best)) best = &reading;
    }
    if (best == nullptr) return choice;
    choice.corners = best->corners;
    const bool pair = best->corners == CornerPermutation::Reversed || best->corners == CornerPermutation::TurnedByOne;
    const ReadingTrace* other = !pair ? nullptr
                                : ReadingUnder(others, best->corners == CornerPermutation::Reversed
                                                             ? CornerPermutation::TurnedByOne
                                                             : CornerPermutation::Reversed);
    // The partner is measured against the winner, not against the file's own reading. With 0.80 as
    // it stands, 0.83 for the winner and 0.815 for the partner, the loop passed the partner over,
    // yet the two are alike if their bits agree.
    choice.alike = other != nullptr && ReadsAsMarked(*other) && other->bits == best->bits &&
                   std::fabs(KeptMeanShare(*other) - KeptMeanShare(*best)) <= kPermutationMargin;
    // Whichever of the two won, an alike choice is filed under Reversed, so a later lookup by
    // corners gives the same one.
    if (choice.alike) choice.corners = CornerPermutation::Reversed;
    return choice;
}

bool MarkedAsItStands(const ReadingTrace& asIs, const ReadingChoice& choice) {
    // AsIs alone is not enough: BestReading also returns it when no reading shows a mark.
    return choice.corners == CornerPermutation::AsIs && ReadsAsMarked(asIs);
}

std::string EditInWords(const ReadingChoice& choice) {
    if (choice.alike) {
        return "every polygon looks reversed or turned by one place (on triangles the two read alike)";
    }
    switch (choice.corners) {
        case CornerPermutation::AsIs: return "";
        case CornerPermutation::Reversed: return "every polygon looks reversed (flipped normals, or a mirrored export)";
        case CornerPermutation::TurnedByOne: return "every polygon's corners look turned by one place";
        case CornerPermutation::TurnedByTwo: return "every polygon's corners look turned by two places";
    }
    return "";
}

std::string ReadingHint(const ReadingChoice& choice) {
    if (choice.alike) return "reads better reversed or turned back one place: run meshmark inspect";
    switch (choice.corners) {
        case CornerPermutation::AsIs: return "";
        case CornerPermutation::Reversed: return "reads better reversed: run meshmark inspect";
        case CornerPermutation::TurnedByOne: return "reads better with its corners turned back one place: run meshmark inspect";
        case CornerPermutation::TurnedByTwo: return "reads better with its corners turned back two places: run meshmark inspect";
    }
    return "";
}

std::string ChoiceName(const ReadingChoice& choice) {
    return choice.alike ? "reversed or turned by one" : CornerPermutationName(choice.corners);
}

}  // namespace meshmark
