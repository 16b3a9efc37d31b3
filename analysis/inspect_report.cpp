/*
 * Takes a model through its stages and gathers what each one gives in a single InspectReport.
 * InspectModel loads and cleans, counts cells before and after, traces one reading for each corner
 * order, and then derives the choice, the result code and the diagnosis. These last steps read
 * fields set earlier, so their order matters. The helpers after it count and describe parts of a
 * single reading.
 */
#include "analysis/inspect_report.h"

#include <algorithm>
#include <iterator>

#include "analysis/model_stages.h"
#include "common/constants.h"
#include "entry/extract_watermark.h"
#include "model/load_model.h"

namespace meshmark {
namespace {

// The values fill CellCounts by position, so their order must follow its fields.
CellCounts CountCells(vtkPolyData* mesh) {
    return {CountedPoints(mesh),          mesh->GetNumberOfCells(), mesh->GetNumberOfPolys(),
            mesh->GetNumberOfLines(),     mesh->GetNumberOfVerts(), mesh->GetNumberOfStrips()};
}

// The checks guard the last line: InspectModel fills in `reading` only when there are enough
// points, and dereferencing it earlier would fail.
int ResultOf(const InspectReport& report) {
    if (report.type == ModelType::Unsupported) return kResultUnsupportedType;
    if (!report.enoughPoints) return kResultTooFewPoints;
    return ResultOfReading(*report.reading);
}

}  // namespace

InspectReport InspectModel(const std::string& utf8Path) {
    InspectReport report;
    report.path = utf8Path;
    ModelStages stages = LoadModelStages(utf8Path);
    report.type = stages.type;
    report.stoppedAt = stages.stoppedAt;
    report.problem = stages.problem;
    if (stages.type != ModelType::Unsupported) {
        report.reader = stages.read.readBy;
        report.read = CountCells(stages.read.mesh);
        report.cleaned = CountCells(stages.cleaned);
        report.enoughPoints = stages.enoughPoints;
    }
    if (report.enoughPoints) {
        report.mesh = stages.cleaned;
        // The cleaned mesh has to be in the report before this line, since the assignment empties
        // `stages`.
        stages = ModelStages();  // the mesh as read is no longer needed
        std::vector<ReadingTrace> readings =
            TraceReadings(report.mesh, {kCornerPermutations.begin(), kCornerPermutations.end()});
        // The first reading is taken as the model's own, so kCornerPermutations must begin with
        // the order as it stands.
        report.reading = std::move(readings[0]);
        // The other readings answer "is this an edited copy?" only where the model's own reading got as far.
        if (!report.reading->points.empty() && !report.reading->groupingFailed) {
            report.permuted.assign(std::make_move_iterator(readings.begin() + 1),
                                   std::make_move_iterator(readings.end()));
        }
        // If the block above was skipped, `permuted` is empty and the choice stays at AsIs.
        report.best = BestReading(*report.reading, report.permuted);
        report.marked = MarkedAsItStands(*report.reading, report.best);
    }
    report.code = ResultOf(report);
    // Comes last because Diagnose draws on the problem, counts and readings stored above.
    report.diagnosis = Diagnose(report);
    return report;
}

// Counts the 'X' in the kept point's code word: "01X0X" gives 2. Zero can also mean that no point
// was kept, so it does not prove that every group decided.
int UndecidedGroups(const ReadingTrace& reading) {
    const PointReading* kept = KeptPoint(reading);
    return kept == nullptr ? 0 : static_cast<int>(std::count(kept->codeWord.begin(), kept->codeWord.end(), 'X'));
}

// Gives 0 when no checks were run as well as when all of them hold.
int FailingChecks(const ReadingTrace& reading) {
    return static_cast<int>(std::count_if(reading.checks.begin(), reading.checks.end(),
                                          [](const ParityCheck& check) { return !check.holds; }));
}

std::string RepairInWords(const ReadingTrace& reading) {
    const Repair& repair = reading.repair;
    switch (repair.action) {
        case RepairAction::NotRun:
            return "the kept code word has " + std::to_string(reading.codeWord.size()) + " characters, not " +
                   std::to_string(kGroupCount) + ": the Hamming stage does not run";
        case RepairAction::None: return "every check holds: nothing to repair";
        case RepairAction::Rejected:
            return std::to_string(FailingChecks(reading)) + " checks fail: the code word is rejected unchanged";
        // A repair does not guarantee a passing verdict, so the sentence ends with a further
        // clause when the verdict is still negative.
        case RepairAction::Repaired:
            return "one check fails: parity position " + std::to_string(repair.position) + " changed from '" +
                   std::string(1, repair.from) + "' to '" + std::string(1, repair.to) + "'" +
                   (reading.verdict ? "" : ", and its check still fails");
    }
    return "";
}

}  // namespace meshmark
