/*
 * Turns an inspect report into one kind and one sentence by testing causes in a fixed order, the
 * first that fits ending the search. Stages that stopped come first, then a reading without points
 * or groups, then an edited corner order, and only then size, vote shares, uniform bits and the
 * verdict. The order carries meaning: each later test takes for granted that the earlier ones did
 * not fit. Diagnose works out the choice of reading itself with BestReading, so it needs the
 * report's readings and cleaned counts filled in beforehand.
 */
#include "analysis/diagnosis.h"

#include <algorithm>
#include <cstdio>

#include "analysis/best_reading.h"
#include "analysis/inspect_report.h"
#include "analysis/watermark_text.h"
#include "common/constants.h"

namespace meshmark {
namespace {

// Rounds to two decimals, so 0.876 becomes "0.88".
std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Only a count of exactly 1 takes `one`, so zero reads "0 groups". The words may carry their verb
// along, as in "data group is" and "data groups are".
std::string Plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string MarkName(const ReadingTrace& reading) {
    if (const std::optional<std::string> text = TextOfBits(reading.bits)) return "the text \"" + *text + "\"";
    return "the bits " + reading.bits;
}

// Works on its own copy and leaves any character other than '0' and '1' alone: "01X" becomes
// "10X". Two readings are therefore complements only if their undecided places coincide.
std::string Complement(std::string bits) {
    for (char& c : bits) c = c == '0' ? '1' : c == '1' ? '0' : c;
    return bits;
}

// `alike` has to be tested first, since BestReading sets the corners of such a choice to Reversed
// and the switch would report a plain reversal.
DiagnosisKind KindOf(const ReadingChoice& choice) {
    if (choice.alike) return DiagnosisKind::ReversedOrTurned;
    switch (choice.corners) {
        case CornerPermutation::Reversed: return DiagnosisKind::Reversed;
        case CornerPermutation::TurnedByOne: return DiagnosisKind::TurnedByOne;
        case CornerPermutation::TurnedByTwo: return DiagnosisKind::TurnedByTwo;
        case CornerPermutation::AsIs: break;
    }
    return DiagnosisKind::Marked;
}

// A copy whose every polygon was edited alike: what the edit undone reads,
// against what the file reads as it stands.
Diagnosis Edited(const ReadingTrace& reading, const ReadingTrace& undone, const ReadingChoice& choice) {
    // The tests go from the most specific outcome to the least: the exact complement is named
    // before the general false mark, which it could also count as.
    const std::string asItStands = !reading.verdict ? "its code word is rejected"
                                   : reading.bits == Complement(undone.bits) ? "it reads the bitwise complement"
                                   : ReadsAsMarked(reading)                  ? "it reads another, false mark"
                                                                             : "it reads no mark";
    // The undone reading's share comes first and the file's own second, as in "mean share 0.91
    // against 0.84".
    return {KindOf(choice), EditInWords(choice) + ": undone, it reads " + MarkName(undone) + " (mean share " +
                                Fixed(KeptMeanShare(undone)) + " against " + Fixed(KeptMeanShare(reading)) +
                                "); as it stands, " + asItStands};
}

}  // namespace

const char* DiagnosisKindName(DiagnosisKind kind) {
    switch (kind) {
        case DiagnosisKind::Marked: return "marked";
        case DiagnosisKind::Repaired: return "repaired";
        case DiagnosisKind::Reversed: return "reversed";
        case DiagnosisKind::TurnedByOne: return "turned by one";
        case DiagnosisKind::TurnedByTwo: return "turned by two";
        case DiagnosisKind::ReversedOrTurned: return "reversed or turned by one";
        case DiagnosisKind::Damaged: return "damaged";
        case DiagnosisKind::NotMarked: return "not marked";
        case DiagnosisKind::TooFewFaces: return "too few faces";
        case DiagnosisKind::GroupingFailed: return "grouping failed";
        case DiagnosisKind::NoReferencePoint: return "no reference point";
        case DiagnosisKind::TooFewPoints: return "too few points";
        case DiagnosisKind::Unreadable: return "unreadable";
        case DiagnosisKind::UnsupportedType: return "unsupported type";
    }
    return "";
}

Diagnosis Diagnose(const InspectReport& report) {
    const std::string& stoppedAt = report.stoppedAt;
    // These stages end before there is a reading to judge, so they are answered from the recorded
    // problem alone. A stage name not listed here falls through to the tests on the reading.
    if (stoppedAt == "type") return {DiagnosisKind::UnsupportedType, "not a model extraction reads: " + report.problem};
    if (stoppedAt == "file" || stoppedAt == "reading") {
        return {DiagnosisKind::Unreadable, "cannot be read: " + report.problem};
    }
    if (stoppedAt == "cleaning") return {DiagnosisKind::TooFewPoints, report.problem};
    // The left side keeps the right from dereferencing a reading that was never made. Everything
    // below relies on a reading with at least one point.
    if (!report.reading || report.reading->points.empty()) {
        return {DiagnosisKind::NoReferencePoint,
                "no point is used by any cell: there is nothing to group faces around"};
    }
    const ReadingTrace& reading = *report.reading;
    if (reading.groupingFailed) {
        return {DiagnosisKind::GroupingFailed, "the faces around the reference point could not be grouped"};
    }
    const bool verdict = reading.verdict;
    const int undecided = UndecidedGroups(reading);
    const double share = KeptMeanShare(reading);
    const ReadingChoice best = BestReading(reading, report.permuted);
    // The lookup doubles as the test for an edit: AsIs finds nothing as long as `permuted` leaves
    // out the model's own reading. It stands before the size test, so a small edited model is
    // reported as edited and not as having too few faces.
    if (const ReadingTrace* undone = ReadingUnder(report.permuted, best.corners)) return Edited(reading, *undone, best);
    // Without cleaned counts the model is taken to have no polygons, which leads to TooFewFaces.
    const long long polygons = report.cleaned ? report.cleaned->polygons : 0;
    if (polygons < static_cast<long long>(kGroupCount) * kFacesPerGroup) {
        // A passing verdict does not change the kind here, it only adds a clause to the text.
        return {DiagnosisKind::TooFewFaces,
                "only " + Plural(polygons, "polygon", "polygons") + ": " + std::to_string(kGroupCount) +
                    " groups of " + std::to_string(kFacesPerGroup) + " need " +
                    std::to_string(kGroupCount * kFacesPerGroup) + ", and the groups left empty stay undecided" +
                    (verdict ? "; the code word passes its checks all the same" : "")};
    }
    // Put together before the test because both answers below end in it.
    const std::string chance = std::to_string(undecided) + " of " + std::to_string(kGroupCount) +
                               " groups are undecided and the vote shares look like chance (mean share " +
                               Fixed(share) + ")";
    // A share equal to the limit still counts as chance. This comes before the verdict is
    // believed, so passing checks cannot by themselves make a model marked; they only change the
    // wording.
    if (share <= kChanceMeanShare) {
        if (verdict) {
            return {DiagnosisKind::NotMarked, "probably not marked: the code word passes its checks, but " + chance +
                                                  ", so the bits mean little"};
        }
        return {DiagnosisKind::NotMarked, "does not appear to be marked: " + chance};
    }
    if (verdict && UniformBits(reading.bits)) {
        // With uniform bits one '1' anywhere settles which character repeats; if none is found, it
        // is '0'.
        return {DiagnosisKind::NotMarked, "not marked: the code word passes its checks, but its bits are all '" +
                                              std::string(1, reading.bits.find('1') != std::string::npos ? '1' : '0') +
                                              "', as a mesh nobody marked often reads"};
    }
    if (verdict) {
        const bool repaired = reading.repair.action == RepairAction::Repaired;
        // Repair is asked about before `undecided`, which counts the kept code word: a parity
        // character that was 'X' there would otherwise rule out the "intact" wording without
        // explaining why.
        std::string text = repaired ? "marked; one parity character (position " +
                                          std::to_string(reading.repair.position) +
                                          ") was undecided or wrong and has been repaired, so the bits are as written"
                           : undecided == 0 ? "marked and intact: every group decides and every check holds"
                                            : "marked: every check holds";
        // Counts the 'X' left in the data bits alone, unlike `undecided`, which covers the whole
        // kept code word. A model can thus have undecided groups and still get no such clause.
        const long long unsure = std::count(reading.bits.begin(), reading.bits.end(), 'X');
        if (unsure > 0) text += ", but " + Plural(unsure, "data group is", "data groups are") + " undecided ('X' in the bits)";
        return {repaired ? DiagnosisKind::Repaired : DiagnosisKind::Marked, text};
    }
    // What remains has shares above chance but a rejected code word, so the text gives both counts
    // that speak for damage.
    return {DiagnosisKind::Damaged, "looks marked but damaged: " + Plural(undecided, "group", "groups") +
                                        " undecided, " + std::to_string(FailingChecks(reading)) + " of " +
                                        std::to_string(kParityBitCount) + " checks fail, so the code word is rejected"};
}

}  // namespace meshmark
