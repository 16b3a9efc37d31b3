// Diagnose on reports built by hand: every diagnosis it can give, and the
// thresholds between them.
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "analysis/diagnosis.h"
#include "analysis/inspect_report.h"
#include "analysis/watermark_text.h"
#include "common/constants.h"
#include "decode/code_word.h"

namespace {

using meshmark::CornerPermutation;
using meshmark::DiagnosisKind;
using meshmark::InspectReport;
using meshmark::ReadingTrace;
using meshmark::RepairAction;

// The pair every marked report in the tests starts from: 96 bits of text and the 103 characters
// they become once seven parity characters are added. kWord is built from kBits, so the two
// definitions must keep this order.
const std::string kBits = meshmark::TextToBits("mine");
const std::string kWord = meshmark::EncodeCodeWord(kBits);

// Only the two digits are swapped: "01X" becomes "10X". An undecided 'X' has no opposite and
// stays, so a complemented word has the same undecided positions as its source.
std::string Complement(std::string bits) {
    for (char& c : bits) c = c == '0' ? '1' : c == '1' ? '0' : c;
    return bits;
}

// `text` with "..." standing for any text.
std::regex Pattern(const std::string& text) {
    // The expected texts hold parentheses, quotes and dots that must match literally, so each
    // character special to a regular expression first gets a backslash. In the replacement, $&
    // stands for the character found.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string pattern = std::regex_replace(text, special, "\\$&");
    // Escaping has already turned "..." into six characters, a backslash before each dot, and it
    // is these six that are replaced. "held (2)..." ends as "held \(2\).*". The loop comes to an
    // end because ".*" holds no escaped dot that could be found again.
    for (std::size_t at; (at = pattern.find("\\.\\.\\.")) != std::string::npos;) pattern.replace(at, 6, ".*");
    return std::regex(pattern);
}

// One reference point whose groups decide `coded`, each deciding group with
// `lead` of 100 votes for its character and an 'X' at 50 against 50; seven
// checks of which `failing` fail.
ReadingTrace Reading(const std::string& coded, int lead, bool verdict, const std::string& bits, int failing = 0) {
    // The caller gives the coded word, the verdict and the bits separately and nothing here checks
    // that they agree. That lets a case combine, say, a clear vote with a rejected word, so a new
    // case must choose a consistent set itself.
    meshmark::PointReading point{{7, 6}, meshmark::GroupTable(coded.size(), {0}), {}, coded};
    for (const char c : coded) {
        // With `lead` 90 a '0' gets the votes {90, 10} and a '1' gets {10, 90}. The winning share
        // is 0.90 either way, so a word without an 'X' has exactly lead / 100 as its mean share,
        // which is the figure the expected texts quote.
        const int zero = c == '0' ? lead : c == '1' ? 100 - lead : 50;
        point.votes.push_back({zero, 100 - zero});
    }
    ReadingTrace reading;
    reading.pointsOfHighestValence = 1;
    reading.points = {point};
    reading.codeWord = reading.repairedCodeWord = coded;
    // The checks stand at positions 1, 2, 4 and so on up to 64, counted from one, hence the index
    // position - 1. `coded` must therefore have at least 64 characters. The first `failing` checks
    // are the ones that fail: with 2, those at positions 1 and 2.
    for (int i = 0; i < meshmark::kParityBitCount; ++i) {
        const int position = 1 << i;
        reading.checks.push_back({position, coded[static_cast<std::size_t>(position - 1)], 0, i >= failing});
    }
    // The repair follows the number of failing checks: none needs no repair, one counts as
    // repaired, two or more as rejected. The repaired position is not filled in, so a case that
    // needs it sets it afterwards.
    reading.repair.action = failing == 0 ? RepairAction::None : failing == 1 ? RepairAction::Repaired
                                                                               : RepairAction::Rejected;
    reading.verdict = verdict;
    reading.bits = bits;
    return reading;
}

// The reading comes by value, so one reading can be labelled with several permutations without the
// caller's copy changing.
ReadingTrace Under(CornerPermutation corners, ReadingTrace reading) {
    reading.corners = corners;
    return reading;
}

// The other readings of a triangle mesh: read from its last corner when
// reversed or turned back one place, from its second when turned back two.
std::vector<ReadingTrace> Permuted(const ReadingTrace& fromLast, const ReadingTrace& fromSecond) {
    // For a triangle a b c, the reversal c b a and the turn back by one c a b both begin with c,
    // so they share a reading. The turn back by two, b c a, begins with b and gets its own.
    return {Under(CornerPermutation::Reversed, fromLast), Under(CornerPermutation::TurnedByOne, fromLast),
            Under(CornerPermutation::TurnedByTwo, fromSecond)};
}

// A reading whose groups vote by chance and whose word is rejected.
ReadingTrace Chance() { return Reading(std::string(103, 'X'), 50, false, std::string(96, 'X'), 7); }

// A sound marked model: as it stands it reads its mark; from each triangle's
// last corner, the complement, less clearly; from its second, chance.
InspectReport Marked() {
    // The baseline that most cases copy and then change in one respect, so that a different
    // diagnosis can be put down to that change. The counts fit a triangulated grid of 210 by 210
    // points: 210 * 210 = 44100 points and 2 * 209 * 209 = 87362 triangles, far more than the 3090
    // that 103 groups of 30 need.
    InspectReport report;
    report.path = "model.ply";
    report.type = meshmark::ModelType::Ply;
    report.read = report.cleaned = meshmark::CellCounts{44100, 87362, 87362, 0, 0, 0};
    report.enoughPoints = true;
    report.reading = Reading(kWord, 100, true, kBits);
    report.permuted = Permuted(Reading(Complement(kWord), 90, true, Complement(kBits)), Chance());
    report.code = 1;
    return report;
}

// The marked model with every triangle's corners moved: as it stands it
// reads `asItStands`, from its last corner `fromLast`, from its second
// `fromSecond`.
InspectReport Edited(const ReadingTrace& asItStands, const ReadingTrace& fromLast, const ReadingTrace& fromSecond) {
    // Counts, path and result code stay those of the marked model, so only the readings can lead
    // Diagnose to an edit. The code stays 1 even where `asItStands` is a rejected reading.
    InspectReport report = Marked();
    report.reading = asItStands;
    report.permuted = Permuted(fromLast, fromSecond);
    return report;
}

// A report of a run that ended early: it holds the stage and the problem but no counts and no
// readings, so the diagnosis has to come from the stage alone.
InspectReport Stopped(const char* stage) {
    InspectReport report;
    report.path = "model.stl";
    report.stoppedAt = stage;
    report.problem = "the problem";
    report.code = -1;
    return report;
}

// The table pairs a report with the diagnosis and the text it must give. Neighbouring cases often
// differ in a single number or reading, which pins the threshold between two diagnoses.
TEST(Diagnosis, EachKindOfModelIsToldApart) {
    std::string undecidedData = kWord;
    undecidedData[2] = 'X';  // position 3: a data character, and the first of the bits
    // Index 7 is position 8, a power of two and so a parity position. The text loses nothing by
    // it, which is why this case expects a repaired mark with its bits whole.
    std::string parity = kWord;
    parity[7] = 'X';
    // `report` is a function, so a case's report is built only when its turn comes, and the cases
    // that capture the words above read them while the test still holds them.
    struct Case {
        const char* name;
        std::function<InspectReport()> report;
        DiagnosisKind kind;
        std::string text;  // the whole text, or its start when it ends in "..."
    };
    const Case cases[] = {
        {"unsupported type", [] { return Stopped("type"); }, DiagnosisKind::UnsupportedType,
         "not a model extraction reads: the problem"},
        {"refused file", [] { return Stopped("file"); }, DiagnosisKind::Unreadable, "cannot be read: the problem"},
        {"nothing read", [] { return Stopped("reading"); }, DiagnosisKind::Unreadable, "cannot be read: the problem"},
        {"too few points", [] { return Stopped("cleaning"); }, DiagnosisKind::TooFewPoints, "the problem"},
        {"no reference point",
         [] {
             // An empty reading has no points at all, which differs from having no reading:
             // extraction got as far as looking for a reference point and found none.
             InspectReport r = Marked();
             r.reading = ReadingTrace();
             r.permuted.clear();
             return r;
         },
         DiagnosisKind::NoReferencePoint, "no point is used by any cell: ..."},
        {"grouping failed",
         [] {
             InspectReport r = Marked();
             r.reading->points.back().groups.clear();
             r.reading->groupingFailed = true;
             r.permuted.clear();
             return r;
         },
         DiagnosisKind::GroupingFailed, "the faces around the reference point could not be grouped"},
        {"intact", Marked, DiagnosisKind::Marked, "marked and intact: every group decides and every check holds"},
        {"undecided data group",
         [&] {
             // The undecided character must appear both in the coded word and in the bits, since
             // Reading copies the two as given. Position 3 holds the first data character, so
             // bits[0] is its counterpart.
             InspectReport r = Marked();
             std::string bits = kBits;
             bits[0] = 'X';
             r.reading = Reading(undecidedData, 100, true, bits);
             return r;
         },
         DiagnosisKind::Marked, "marked: every check holds, but 1 data group is undecided ('X' in the bits)"},
        {"repaired parity",
         [&] {
             InspectReport r = Marked();
             r.reading = Reading(parity, 100, true, kBits, 1);
             r.reading->repair.position = 8;
             return r;
         },
         DiagnosisKind::Repaired, "marked; one parity character (position 8) was undecided or wrong and ..."},
        {"damaged",
         [] {
             // Two failing checks make the repair a rejection while the votes stay at 100 to 0.
             // Clear votes with a failing word are what separates damage from an unmarked model.
             InspectReport r = Marked();
             r.reading = Reading(kWord, 100, false, kBits, 2);
             r.permuted = Permuted(Reading(Complement(kWord), 90, false, Complement(kBits), 2), Chance());
             r.code = 0;
             return r;
         },
         DiagnosisKind::Damaged, "looks marked but damaged: 0 groups undecided, 2 of 7 checks fail, so the code ..."},
        {"chance, rejected",
         [] {
             InspectReport r = Marked();
             r.reading = Chance();
             r.permuted = Permuted(Chance(), Chance());
             return r;
         },
         DiagnosisKind::NotMarked,
         "does not appear to be marked: 103 of 103 groups are undecided and the vote shares look like chance "
         "(mean share 0.50)"},
        {"chance at the threshold, passing its checks",
         [] {
             // A lead of 75 gives a mean share of exactly 0.75, and the model must still count as
             // unmarked although its word passes. The bound itself therefore belongs to the chance
             // side.
             InspectReport r = Marked();
             r.reading = Reading(kWord, 75, true, kBits);
             r.permuted = Permuted(Reading(Complement(kWord), 75, true, Complement(kBits)), Chance());
             return r;
         },
         DiagnosisKind::NotMarked, "probably not marked: the code word passes its checks, but 0 of 103 ..."},
        {"too few faces",
         [] {
             // One polygon short of 103 * 30 = 3090. Nothing else changes, so the clear reading
             // and its passed checks must not hide the lack of faces.
             InspectReport r = Marked();
             r.cleaned->polygons = 3089;
             return r;
         },
         DiagnosisKind::TooFewFaces,
         "only 3089 polygons: 103 groups of 30 need 3090, and the groups left empty stay undecided; the code "
         "word passes its checks all the same"},
        {"all-zero bits, as a regular grid reads",
         [] {
             InspectReport r = Marked();
             r.reading = Reading(meshmark::EncodeCodeWord(std::string(96, '0')), 100, true, std::string(96, '0'));
             r.permuted = Permuted(r.reading.value(), r.reading.value());
             return r;
         },
         DiagnosisKind::NotMarked, "not marked: the code word passes its checks, but its bits are all '0', ..."},
        {"all-one bits",
         [] {
             InspectReport r = Marked();
             r.reading = Reading(meshmark::EncodeCodeWord(std::string(96, '1')), 100, true, std::string(96, '1'));
             r.permuted = Permuted(Chance(), Chance());
             return r;
         },
         DiagnosisKind::NotMarked, "not marked: the code word passes its checks, but its bits are all '1', ..."},
        {"reversed or turned by one place: triangles read alike",
         [] {
             // The original word is found under both the reversal and the turn by one, equally
             // clearly, so the diagnosis has to name both edits and not pick one.
             return Edited(Reading(Complement(kWord), 90, true, Complement(kBits)), Reading(kWord, 100, true, kBits),
                           Chance());
         },
         DiagnosisKind::ReversedOrTurned,
         "every polygon looks reversed or turned by one place (on triangles the two read alike): undone, it reads "
         "the text \"mine\" (mean share 1.00 against 0.90); as it stands, it reads the bitwise complement"},
        {"turned by one place, rejected as it stands",
         [] { return Edited(Chance(), Reading(kWord, 100, true, kBits), Reading(Complement(kWord), 90, true, Complement(kBits))); },
         DiagnosisKind::ReversedOrTurned, "every polygon looks reversed or turned by one place ...; as it stands, its code word is rejected"},
        {"turned by two places",
         [] { return Edited(Reading(Complement(kWord), 90, true, Complement(kBits)), Chance(), Reading(kWord, 100, true, kBits)); },
         DiagnosisKind::TurnedByTwo,
         "every polygon's corners look turned by two places: undone, it reads the text \"mine\" (mean share 1.00 "
         "against 0.90); as it stands, it reads the bitwise complement"},
        {"reversed, told apart from a turn by the polygons of more corners",
         [] {
             // Polygons with more than three corners let the two edits read differently: 1.00 for
             // the reversal against 0.90 for the turn. The bits as it stands are those of "ours",
             // not the complement of "mine", so the text must speak of another mark.
             InspectReport r = Marked();
             r.reading = Reading(Complement(kWord), 90, true, meshmark::TextToBits("ours"));
             r.permuted = {Under(CornerPermutation::Reversed, Reading(kWord, 100, true, kBits)),
                           Under(CornerPermutation::TurnedByOne, Reading(kWord, 90, true, kBits)), Chance()};
             return r;
         },
         DiagnosisKind::Reversed, "every polygon looks reversed (flipped normals...; as it stands, it reads another, false mark"},
        {"turned by one place, told apart from a reversal",
         [] {
             InspectReport r = Marked();
             r.reading = Chance();
             r.permuted = {Under(CornerPermutation::Reversed, Chance()),
                           Under(CornerPermutation::TurnedByOne, Reading(kWord, 100, true, kBits)), Chance()};
             return r;
         },
         DiagnosisKind::TurnedByOne, "every polygon's corners look turned by one place: undone, ..."},
        {"an edit undone that reads only zeros explains nothing",
         [] {
             // The turn by two reads clearly and passes its checks, yet its bits are all zeros.
             // Such a reading must not be taken for a mark, so the model stays unmarked.
             return Edited(Chance(), Chance(),
                           Reading(meshmark::EncodeCodeWord(std::string(96, '0')), 100, true, std::string(96, '0')));
         },
         DiagnosisKind::NotMarked, "does not appear to be marked: ..."},
        {"another reading clearer by no more than the margin",
         [] { return Edited(Reading(kWord, 98, true, kBits), Reading(Complement(kWord), 100, true, Complement(kBits)), Chance()); },
         DiagnosisKind::Marked, "marked and intact..."},
        {"another reading that looks like chance",
         [] {
             // The complement passes its checks at a share of 0.75, which counts as chance. It
             // must not explain the rejected reading away, so the diagnosis stays with damage.
             return Edited(Reading(kWord, 100, false, kBits, 2), Reading(Complement(kWord), 75, true, Complement(kBits)),
                           Chance());
         },
         DiagnosisKind::Damaged, "looks marked but damaged..."},
    };
    for (const Case& c : cases) {
        const meshmark::Diagnosis diagnosis = meshmark::Diagnose(c.report());
        EXPECT_EQ(diagnosis.kind, c.kind) << c.name << ": " << diagnosis.text;
        // regex_match has to cover the whole text, so an expected text without "..." demands
        // equality, and one that ends in it fixes only the start.
        EXPECT_TRUE(std::regex_match(diagnosis.text, Pattern(c.text))) << c.name << ": " << diagnosis.text;
        // This also checks that each kind the table reaches has a name to print.
        EXPECT_STRNE(meshmark::DiagnosisKindName(diagnosis.kind), "") << c.name;
    }
}

TEST(Diagnosis, TheMeanShareCountsGroupsWithoutVotesAsHalf) {
    EXPECT_DOUBLE_EQ(meshmark::MeanWinningShare({}), 0.5);
    // The three groups give 0.5 for no votes, 3 / 4 = 0.75 and 4 / 4 = 1.0, a mean of 0.75.
    // Leaving out the group without votes would give 0.875, and the empty list above would have no
    // mean at all.
    EXPECT_DOUBLE_EQ(meshmark::MeanWinningShare({{0, 0}, {3, 1}, {0, 4}}), (0.5 + 0.75 + 1.0) / 3);
}

}  // namespace
