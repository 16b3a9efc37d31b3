// meshmark inspect: every stage of one extraction, run with the library's own
// functions in the same order as the export runs them, to show why a model
// gives the result it gives. Writes no report file.
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <vtkAlgorithm.h>
#include <vtkPolyData.h>

#include "common/constants.h"
#include "decode/hamming.h"
#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "detect/point_valence.h"
#include "detect/reference_points.h"
#include "entry/extract_watermark.h"
#include "model/load_model.h"
#include "tools/embed/highest_valence.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/diagnosis.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/group_colours.h"
#include "tools/meshmark/model_arguments.h"
#include "tools/meshmark/model_stages.h"
#include "tools/meshmark/reversed_reading.h"
#include "tools/meshmark/same_file.h"
#include "tools/meshmark/vote_chart.h"
#include "tools/meshmark/watermark_text.h"

namespace meshmark::cli {
namespace {

using json = nlohmann::ordered_json;

// An empty chart or groups path means that picture was not asked for.
struct InspectOptions {
    std::vector<std::string> models;
    std::string chart;   // SVG of the vote shares, for one model
    std::string groups;  // PLY coloured by group, for one model
};

// "cells" is the total of the polygons, lines, vertices and strips listed beside it.
json CellCounts(vtkPolyData* mesh) {
    return {{"points", CountedPoints(mesh)},     {"cells", mesh->GetNumberOfCells()},
            {"polygons", mesh->GetNumberOfPolys()}, {"lines", mesh->GetNumberOfLines()},
            {"vertices", mesh->GetNumberOfVerts()}, {"strips", mesh->GetNumberOfStrips()}};
}

// Writes code and meaning together so that they cannot disagree. It may run twice on one report:
// Decode calls it, then finish does with the same code.
void Conclude(json& report, int code) {
    report["code"] = code;
    report["meaning"] = MeaningOfResult(code);
}

// Turns votes into one row per group and, through `coded`, the code word: character g is the
// decision of group g. Whatever `coded` held before is replaced. `table` must have a row for each
// entry of `votes`, since both are indexed by the same g.
json GroupRows(const std::vector<GroupVotes>& votes, const GroupTable& table, std::string& coded) {
    json groups = json::array();
    coded.assign(votes.size(), 'X');
    for (std::size_t g = 0; g < votes.size(); ++g) {
        coded[g] = DecideGroup(votes[g]);
        groups.push_back({{"group", g},
                          {"polygons", table[g].size()},
                          {"zeroVotes", votes[g].zeroVotes},
                          {"oneVotes", votes[g].oneVotes},
                          {"character", std::string(1, coded[g])}});
    }
    return groups;
}

// The Hamming stage on the kept code word, with each check shown before the
// repair and the repair itself spelled out.
void Decode(json& report, const std::string& coded) {
    // A word of another length also comes from a model without any reference point, where `coded`
    // is still empty. The fields set here are those of the normal path, so PrintText and other
    // readers of the report need no special case; `checks` is simply an empty array.
    if (coded.size() != static_cast<std::size_t>(kGroupCount)) {
        report["checks"] = json::array();
        report["repair"] = {{"action", "not run"},
                            {"text", "the kept code word has " + std::to_string(coded.size()) +
                                         " characters, not 103: the Hamming stage does not run"}};
        report["repairedCodeWord"] = coded;
        report["verdict"] = false;
        report["bits"] = "";
        report["text"] = nullptr;
        return Conclude(report, kResultNegative);
    }
    json checks = json::array();
    int failing = 0;
    for (int i = 0; i < kParityBitCount; ++i) {
        // Hamming positions count from 1 and the parity characters sit at powers of two: i = 3
        // gives position 8, which is coded[7].
        const int position = 1 << i;
        // Checked on the word as it was read. After the repair, a check that had failed could hold
        // and the report would hide why the repair was made.
        const bool holds = ParityCheckHolds(coded, position);
        failing += !holds;
        checks.push_back({{"position", position},
                          {"parity", std::string(1, coded[static_cast<std::size_t>(position - 1)])},
                          {"coveredOnes", CountCoveredOnes(coded, position)},
                          {"holds", holds}});
    }
    report["checks"] = checks;

    // CheckAndCorrectHamming changes its first argument in place, so it gets a copy; the
    // comparisons below need the original.
    std::string repaired = coded, bits;
    const bool verdict = CheckAndCorrectHamming(repaired, bits);
    json repair;
    // What the library did is inferred from two facts, the number of failing checks and whether
    // the word changed. No failure means nothing was done, failures with an unchanged word mean
    // rejection, and a changed word means a repair.
    if (failing == 0) {
        repair = {{"action", "none"}, {"text", "every check holds: nothing to repair"}};
    } else if (repaired == coded) {
        repair = {{"action", "rejected"},
                  {"text", std::to_string(failing) + " checks fail: the code word is rejected unchanged"}};
    } else {
        // The words differ in this branch, so the loop stops at the changed character. The index
        // counts from 0 and the report from 1: if coded[7] went from '0' to '1', `at` is 7 and the
        // position shown is 8.
        std::size_t at = 0;
        while (repaired[at] == coded[at]) ++at;
        const std::string from(1, coded[at]), to(1, repaired[at]);
        repair = {{"action", "repaired"},
                  {"position", at + 1},
                  {"from", from},
                  {"to", to},
                  {"text", "one check fails: parity position " + std::to_string(at + 1) + " changed from '" +
                               from + "' to '" + to + "'" +
                               (verdict ? "" : ", and its check still fails")}};
    }
    report["repair"] = repair;
    report["repairedCodeWord"] = repaired;
    report["verdict"] = verdict;
    // Stored whatever the verdict, so a reader must look at the code before presenting these bits
    // as a watermark; PrintText does. The text is decoded for a positive verdict only.
    report["bits"] = bits;
    const std::optional<std::string> text = verdict ? TextOfBits(bits) : std::nullopt;
    report["text"] = text ? json(*text) : json();
    Conclude(report, verdict ? kResultPositive : kResultNegative);
}

// The same groups read with every polygon reversed: the reading of the model
// that a reversed copy was made from.
json ReversedReading(vtkPolyData* mesh, const GroupTable& table, std::int64_t pointId) {
    // Takes the table already made instead of grouping again, so that only the votes differ from
    // the normal reading. The result is extra information: it does not touch the report's code or
    // verdict.
    std::string coded;
    const json groups = GroupRows(CountReversedGroupVotes(mesh, table, pointId), table, coded);
    std::string bits;
    // The length is tested first, so the Hamming stage never gets a word it was not meant for. It
    // repairs `coded` in place, which means "codeWord" below is the word after any repair, while
    // the main report keeps the two words apart.
    const bool verdict = coded.size() == static_cast<std::size_t>(kGroupCount) && CheckAndCorrectHamming(coded, bits);
    const std::optional<std::string> text = verdict ? TextOfBits(bits) : std::nullopt;
    return {{"codeWord", coded},
            {"verdict", verdict},
            {"bits", verdict ? json(bits) : json()},
            {"text", text ? json(*text) : json()},
            {"meanShare", MeanWinningShare(groups)}};
}

// Carries the requested paths into Inspect and the failures out. A failed picture leaves the
// report as it is; RunInspect turns it into a message and possibly an exit status.
struct Pictures {
    std::string chart, groups;
    std::vector<std::string> failures;  // why a picture was not made
};

// Builds the report stage by stage and stops where extraction would stop. Keys of later stages are
// then absent, not null, so readers must test for them. Each return goes through finish, which
// gives every report a code, a meaning and a diagnosis.
json Inspect(const std::string& path, Pictures& pictures) {
    json report = {{"path", path}};
    const ModelStages stages = LoadModelStages(path);
    report["type"] = ModelTypeName(stages.type);
    report["stoppedAt"] = stages.stoppedAt.empty() ? json() : json(stages.stoppedAt);
    report["problem"] = stages.problem.empty() ? json() : json(stages.problem);
    // Must come last on each path: Diagnose and WriteVoteChart work from the report as filled so
    // far, and Diagnose runs after Conclude so that it can see the code. It returns a copy of the
    // report.
    auto finish = [&](int code) {
        Conclude(report, code);
        const Diagnosis diagnosis = Diagnose(report);
        report["diagnosis"] = {{"kind", diagnosis.kind}, {"text", diagnosis.text}};
        if (!pictures.chart.empty() && !WriteVoteChart(report, pictures.chart)) {
            pictures.failures.push_back("cannot write " + pictures.chart);
        }
        // The coloured model is written further down, once the groups are known, so an early stop
        // has to be recorded here or the user would wait for a file that never comes.
        if (!pictures.groups.empty() && !report.contains("groups")) {
            pictures.failures.push_back("no groups to colour in " + pictures.groups + ": extraction stops before them");
        }
        return report;
    };
    if (stages.type == ModelType::Unsupported) {
        report["reader"] = nullptr;
        return finish(kResultUnsupportedType);
    }
    // No reader: the file was refused unread.
    report["reader"] = stages.read.readBy ? json(stages.read.readBy) : json();
    report["read"] = CellCounts(stages.read.mesh);
    report["cleaned"] = CellCounts(stages.cleaned);
    // The limit itself is not enough, so the smallest count that passes is one more: a limit of
    // 40000 is shown as 40001.
    report["cleaned"]["minimumPoints"] = kMinPointCount + 1;
    report["cleaned"]["enough"] = stages.enoughPoints;
    if (!stages.enoughPoints) return finish(kResultTooFewPoints);
    // A plain pointer to the mesh held by `stages`, which lives until this function returns.
    vtkPolyData* mesh = stages.cleaned;

    const std::vector<std::uint32_t> uses = CountPointUses(mesh);
    const std::vector<ReferencePoint> references = SelectReferencePoints(uses);
    // How many points tie for the highest valence, which can be more than were selected. PrintText
    // compares the two numbers to warn that point order decides which are read.
    report["pointsOfHighestValence"] = PointsOfHighestValence(uses).size();
    report["referencePoints"] = json::array();
    std::string coded;
    GroupTable kept;
    // Every point is read in full, but each pass overwrites `coded`, `kept` and the group fields,
    // so the last point decides the result. A point that cannot be grouped ends the extraction at
    // once, even if an earlier one gave a good code word.
    for (const ReferencePoint& point : references) {
        GroupTable table = GroupFacesByDistance(mesh, point.pointId);
        json entry = {{"pointId", point.pointId}, {"valence", point.valence}};
        if (table.empty()) {
            entry["codeWord"] = nullptr;
            report["referencePoints"].push_back(entry);
            return finish(kResultGroupingFailed);
        }
        const json groups = GroupRows(CountGroupVotes(mesh, table, point.pointId), table, coded);
        entry["codeWord"] = coded;
        report["referencePoints"].push_back(entry);
        report["groups"] = groups;  // only the last point's stay: its word is the one kept
        report["undecidedGroups"] = std::count(coded.begin(), coded.end(), 'X');
        report["meanShare"] = MeanWinningShare(groups);
        // Moved only after GroupRows has taken the group sizes from the table. From here `kept`,
        // `coded` and references.back() belong to the same point, which the reversed reading and
        // the picture depend on.
        kept = std::move(table);
    }
    report["codeWord"] = coded;
    Decode(report, coded);
    // Without a reference point there is no table to read and back() would be undefined; Decode
    // has already recorded the negative result for the empty word.
    if (!references.empty()) {
        const std::int64_t pointId = references.back().pointId;
        report["reversed"] = ReversedReading(mesh, kept, pointId);
        if (!pictures.groups.empty() && !WriteGroupColours(mesh, kept, coded, pointId, pictures.groups)) {
            pictures.failures.push_back("cannot write " + pictures.groups);
        }
    }
    // Decode has set the code; it is passed on unchanged so that this path also gets its diagnosis
    // and chart.
    return finish(report["code"].get<int>());
}

// By these numbers a full group needs 19 of its 30 votes: 18 are exactly 0.6, which is not more
// than 0.6, and leave it at 'X'.
const char* const kExplanation =
    "How to read this: each of the 103 groups holds the 30 polygons next in distance from the reference\n"
    "point, and each polygon votes '0' or '1' by where its first corner lies. A group decides when one kind\n"
    "holds more than 0.6 of its votes; otherwise it is 'X', undecided. The seven parity checks count only\n"
    "'1's ('X' counts as '0'), and a check fails at once on an 'X' in its own parity position. One failing\n"
    "check is repaired by changing its parity character; two or more reject the code word.\n";

// `explain`: add the note on how to read the groups, which a batch gives once.
void PrintText(const json& r, bool& explain) {
    // setw covers just the label, so the values that follow are not padded; a label longer than 12
    // characters is printed whole.
    auto row = [](const char* label) -> std::ostream& { return std::cout << std::left << std::setw(12) << label; };
    row("model") << r["path"].get<std::string>() << "\n";
    row("diagnosis") << r["diagnosis"]["text"].get<std::string>() << "\n";
    // A null reader has two causes: an unsupported type, or a file refused before reading. A
    // recorded stop adds "not read".
    if (r["reader"].is_null()) {
        row("type") << r["type"].get<std::string>() << (r["stoppedAt"].is_null() ? "" : ", not read") << "\n";
    } else {
        row("type") << r["type"].get<std::string>() << ", read by " << r["reader"].get<std::string>() << "\n";
    }
    if (r["stoppedAt"].is_string()) {
        row("stopped at") << r["stoppedAt"].get<std::string>() << ": " << r["problem"].get<std::string>() << "\n";
    }
    // When the file itself was the stop there was no mesh to count, and the zeros would mislead. A
    // null stoppedAt differs from "file" too, so normal models pass.
    if (r.contains("read") && r["stoppedAt"] != "file") {
        for (const char* stage : {"read", "cleaned"}) {
            const json& c = r[stage];
            // Compared as std::string, since comparing two char pointers would compare addresses.
            row(stage == std::string("read") ? "as read" : "cleaned")
                << c["points"] << " points, " << c["polygons"] << " polygons, "
                << c["lines"].get<long long>() + c["vertices"].get<long long>() + c["strips"].get<long long>()
                << " other cells\n";
        }
        row("") << "more than " << kMinPointCount << " points: "
                << (r["cleaned"]["enough"].get<bool>() ? "yes" : "no, so extraction ends here") << "\n";
    }
    if (r.contains("referencePoints")) {
        const std::size_t tied = r["pointsOfHighestValence"].get<std::size_t>();
        const std::size_t read = r["referencePoints"].size();
        // With no reference point, 0 is printed instead of indexing an empty array.
        row("valence") << "highest " << (read > 0 ? r["referencePoints"][0]["valence"].get<int>() : 0)
                       << ", held by " << tied << (tied == 1 ? " point" : " points");
        // With 5 tied points and 2 read the warning appears; with 2 tied and 2 read the order does
        // not matter and it is left out.
        if (tied > read) {
            std::cout << "; extraction reads " << read << " of them, and which depends on the order of the "
                      << "file's points, so a mark must read around each";
        }
        std::cout << "\n";
        row("reference points, in the order read; the last one's code word is kept") << "\n";
        for (const json& point : r["referencePoints"]) {
            std::cout << "    point " << point["pointId"] << ", valence " << point["valence"] << ": "
                      << (point["codeWord"].is_null() ? "grouping failed" : point["codeWord"].get<std::string>())
                      << "\n";
        }
    }
    if (r.contains("groups")) {
        std::cout << "groups around point " << r["referencePoints"].back()["pointId"] << "\n"
                  << "    group  polygons  '0' votes  '1' votes  decides\n";
        for (const json& g : r["groups"]) {
            // setw lasts for one value and has to be repeated for each column, while std::right
            // stays on the stream until it is changed back after the table.
            std::cout << std::right << "    " << std::setw(5) << g["group"].get<int>() << std::setw(10)
                      << g["polygons"].get<int>() << std::setw(11) << g["zeroVotes"].get<int>() << std::setw(11)
                      << g["oneVotes"].get<int>() << "  " << g["character"].get<std::string>() << "\n";
        }
        std::cout << std::left;
    }
    if (r.contains("codeWord")) {
        row("code word") << r["codeWord"].get<std::string>() << "\n";
        std::cout << std::left << std::setw(12) << "checks";
        for (const json& check : r["checks"]) {
            std::cout << check["position"] << (check["holds"].get<bool>() ? " holds  " : " FAILS  ");
        }
        std::cout << "\n";
        row("repair") << r["repair"]["text"].get<std::string>() << "\n";
    }
    row("verdict") << r["code"] << ", " << r["meaning"].get<std::string>() << "\n";
    // Decode stores bits for a rejected word as well, so the code is tested before they are shown.
    if (r.contains("bits") && r["code"] == kResultPositive) row("bits") << r["bits"].get<std::string>() << "\n";
    // A missing key and a null both fail is_string: extraction stopped early, or there is no text
    // to show.
    if (r.value("text", json()).is_string()) row("text") << '"' << r["text"].get<std::string>() << "\"\n";
    // The flag drops at the first model that has groups, not at the first model, so a batch that
    // opens with an unreadable file still gets the note.
    if (r.contains("groups") && explain) {
        std::cout << kExplanation;
        explain = false;
    }
}

int RunInspect(const InspectOptions& options, const GlobalOptions& global) {
    const std::vector<std::string> models = ModelsToRun(options.models, global, "inspect");
    if (models.empty()) return kExitUsage;
    // Each option names one file, which a second model would overwrite.
    if ((!options.chart.empty() || !options.groups.empty()) && models.size() > 1) {
        ReportError(global, "inspect", "--chart and --groups draw one model; " +
                                           std::to_string(models.size()) + " were given", kExitUsage);
        return kExitUsage;
    }
    // Checked before any work starts, because writing the picture would destroy the input. Looking
    // at models[0] is enough: a picture with several models was refused above, and an empty path
    // is skipped.
    for (const std::string* picture : {&options.chart, &options.groups}) {
        if (!picture->empty() && SameFile(*picture, models[0])) {
            ReportError(global, "inspect", "the picture " + *picture + " would overwrite the model", kExitUsage,
                        models[0]);
            return kExitUsage;
        }
    }
    int status = kExitOk;
    bool explain = true;
    for (std::size_t i = 0; i < models.size(); ++i) {
        // Fresh for each model, so that one model's failures are not reported again for the next.
        Pictures pictures{options.chart, options.groups, {}};
        const json report = Inspect(models[i], pictures);
        if (global.json) {
            std::cout << JsonLine(report) << "\n";
        } else if (!global.quiet) {
            if (i > 0) std::cout << "\n";
            PrintText(report, explain);
        }
        std::cout.flush();
        int modelStatus = StatusOfResult(report["code"].get<int>());
        // Told after the report, so with --json the failure is a further object on stdout. A
        // picture that could not be written changes only a status of 0: a rejected model stays at
        // 1, a positive one becomes 8.
        for (const std::string& failure : pictures.failures) {
            ReportError(global, "inspect", failure, kExitWriteFailed, models[i]);
            if (modelStatus == kExitOk) modelStatus = kExitWriteFailed;
        }
        // The first model that is not OK sets the status of the whole run.
        if (status == kExitOk) status = modelStatus;
    }
    return status;
}

}  // namespace

// The options are shared with the callback and the runner because both run after this function has
// returned; global and runner are captured by reference and must still exist then.
void AddInspectCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto options = std::make_shared<InspectOptions>();
    CLI::App* command = app.add_subcommand(
        "inspect", "Show every stage of the extraction of each model: why it gives the result it gives.");
    command->footer("The exit status is the one `meshmark extract` gives for the models; 8 when a picture\n"
                    "cannot be written.");
    command->add_option("models", options->models,
                        "model files (OBJ, STL, PLY), or folders: the model files under them")
        ->required();
    command->add_option("--chart", options->chart,
                        "draw the groups' vote shares against the 0.6 line into this SVG file (one model)");
    command->add_option("--groups", options->groups,
                        "write the model into this PLY file with each group's faces coloured by its vote and "
                        "the reference point marked (one model)");
    command->callback([&runner, &global, options] {
        runner = [&global, options] { return RunInspect(*options, global); };
    });
}

}  // namespace meshmark::cli
