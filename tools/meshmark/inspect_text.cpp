/*
 * Lays out one inspect report as rows, a label padded to 12 columns and its value, following the
 * stages of the extraction. PrintInspectText writes the rows about the file and the verdict and
 * passes its row helper to PrintReading, which prints the points read, the votes of the kept
 * point's groups and the parity checks. Parts of the report may be unset, so a stage is printed
 * only when its part is there. Alignment set on the stream outlasts the call that set it, which is
 * why row asks for std::left every time.
 */
#include "tools/meshmark/inspect_text.h"

#include <iomanip>
#include <ostream>

#include "analysis/best_reading.h"
#include "analysis/result_meaning.h"
#include "analysis/watermark_text.h"
#include "common/constants.h"
#include "entry/extract_watermark.h"

namespace meshmark::cli {
namespace {

// These numbers are plain text, not taken from the constants, so a change to the grouping or the
// threshold must be repeated here. For a full group 0.6 of 30 votes is 18, and more than that
// means at least 19 of a kind.
const char* const kExplanation =
    "How to read this: each of the 103 groups holds the 30 polygons next in distance from the reference\n"
    "point, and each polygon votes '0' or '1' by where its first corner lies. A group decides when one kind\n"
    "holds more than 0.6 of its votes; otherwise it is 'X', undecided. The seven parity checks count only\n"
    "'1's ('X' counts as '0'), and a check fails at once on an 'X' in its own parity position. One failing\n"
    "check is repaired by changing its parity character; two or more reject the code word.\n";

template <typename Row>
void PrintReading(std::ostream& out, const ReadingTrace& reading, const Row& row) {
    // Points tied for the highest valence can outnumber those read: with 5 tied and 3 read, the
    // row says that extraction reads 3 of them.
    const std::size_t tied = reading.pointsOfHighestValence;
    const std::size_t read = reading.points.size();
    row("valence") << "highest " << (read > 0 ? reading.points[0].point.valence : 0) << ", held by " << tied
                   << (tied == 1 ? " point" : " points");
    if (tied > read) {
        out << "; extraction reads " << read << " of them, and which depends on the order of the "
            << "file's points, so a mark must read around each";
    }
    out << "\n";
    row("reference points, in the order read; the last one's code word is kept") << "\n";
    for (const PointReading& point : reading.points) {
        out << "    point " << point.point.pointId << ", valence " << point.point.valence << ": "
            << (point.groups.empty() ? "grouping failed" : point.codeWord) << "\n";
    }
    if (const PointReading* kept = KeptPoint(reading)) {
        out << "groups around point " << reading.points.back().point.pointId << "\n"
            << "    group  polygons  '0' votes  '1' votes  decides\n";
        // votes, groups and the characters of codeWord share the index g. setw holds for one value
        // only and is repeated, while std::right stays on the stream until std::left below.
        for (std::size_t g = 0; g < kept->votes.size(); ++g) {
            out << std::right << "    " << std::setw(5) << g << std::setw(10) << kept->groups[g].size()
                << std::setw(11) << kept->votes[g].zeroVotes << std::setw(11) << kept->votes[g].oneVotes << "  "
                << kept->codeWord[g] << "\n";
        }
        out << std::left;
    }
    // Without groups there is no code word, and so no checks or repair to show.
    if (reading.groupingFailed) return;
    row("code word") << reading.codeWord << "\n";
    out << std::left << std::setw(12) << "checks";
    for (const ParityCheck& check : reading.checks) out << check.position << (check.holds ? " holds  " : " FAILS  ");
    out << "\n";
    row("repair") << RepairInWords(reading) << "\n";
}

}  // namespace

void PrintInspectText(std::ostream& out, const InspectReport& r, bool& explain) {
    auto row = [&out](const char* label) -> std::ostream& { return out << std::left << std::setw(12) << label; };
    row("model") << r.path << "\n";
    row("diagnosis") << r.diagnosis.text << "\n";
    if (r.reader == nullptr) {
        row("type") << ModelTypeName(r.type) << (r.stoppedAt.empty() ? "" : ", not read") << "\n";
    } else {
        row("type") << ModelTypeName(r.type) << ", read by " << r.reader << "\n";
    }
    if (!r.stoppedAt.empty()) row("stopped at") << r.stoppedAt << ": " << r.problem << "\n";
    // The stage is compared by its text, so the word here must stay the one the report uses for a
    // stop at the file itself.
    if (r.read && r.cleaned && r.stoppedAt != "file") {
        auto counts = [&row](const char* label, const CellCounts& c) {
            row(label) << c.points << " points, " << c.polygons << " polygons, " << c.lines + c.vertices + c.strips
                       << " other cells\n";
        };
        counts("as read", *r.read);
        counts("cleaned", *r.cleaned);
        row("") << "more than " << kMinPointCount << " points: "
                << (r.enoughPoints ? "yes" : "no, so extraction ends here") << "\n";
    }
    if (r.reading) PrintReading(out, *r.reading, row);
    row("verdict") << r.code << ", " << MeaningOfResult(r.code) << "\n";
    const bool decoded = r.reading && !r.reading->groupingFailed;
    if (decoded && r.code == kResultPositive) row("bits") << r.reading->bits << "\n";
    if (decoded && r.reading->verdict) {
        if (const std::optional<std::string> text = TextOfBits(r.reading->bits)) row("text") << '"' << *text << "\"\n";
    }
    // permuted may be filled only when reading is set, since the row starts with the reading as is
    // and dereferences it unchecked. A mean share of 0.734 with a positive verdict prints as 0.73
    // 1.
    if (!r.permuted.empty()) {
        row("readings") << "mean share, verdict: as is " << std::fixed << std::setprecision(2)
                        << KeptMeanShare(*r.reading) << (r.reading->verdict ? " 1" : " 0");
        for (const ReadingTrace& permuted : r.permuted) {
            out << ", " << CornerPermutationName(permuted.corners) << " " << KeptMeanShare(permuted)
                << (permuted.verdict ? " 1" : " 0");
        }
        out << std::defaultfloat << "\n";
    }
    // The mark of the reading that explains the file, where that is not the export's.
    if (const ReadingTrace* best = ReadingUnder(r.permuted, r.best.corners)) {
        row("best read") << ChoiceName(r.best) << "\n";
        row("its bits") << best->bits << "\n";
        if (const std::optional<std::string> text = TextOfBits(best->bits)) row("its text") << '"' << *text << "\"\n";
    }
    // A model without groups leaves explain set, so the note goes to the first one whose groups
    // were shown.
    if (r.reading && KeptPoint(*r.reading) != nullptr && explain) {
        out << kExplanation;
        explain = false;
    }
}

}  // namespace meshmark::cli
