// meshmark inspect: every stage of one extraction, run with the library's own
// functions in the same order as the export runs them, to show why a model
// gives the result it gives. Writes no report file.
#include <iomanip>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>
#include <vtkAlgorithm.h>
#include <vtkPolyData.h>

#include "common/constants.h"
#include "decode/hamming.h"
#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "detect/reference_points.h"
#include "entry/extract_watermark.h"
#include "model/load_model.h"
#include "tools/embed/highest_valence.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/model_stages.h"

namespace meshmark::cli {
namespace {

using json = nlohmann::ordered_json;

json CellCounts(vtkPolyData* mesh) {
    return {{"points", CountedPoints(mesh)},     {"cells", mesh->GetNumberOfCells()},
            {"polygons", mesh->GetNumberOfPolys()}, {"lines", mesh->GetNumberOfLines()},
            {"vertices", mesh->GetNumberOfVerts()}, {"strips", mesh->GetNumberOfStrips()}};
}

void Conclude(json& report, int code) {
    report["code"] = code;
    report["meaning"] = MeaningOfResult(code);
}

// The Hamming stage on the kept code word, with each check shown before the
// repair and the repair itself spelled out.
void Decode(json& report, const std::string& coded) {
    if (coded.size() != static_cast<std::size_t>(kGroupCount)) {
        report["checks"] = json::array();
        report["repair"] = {{"action", "not run"},
                            {"text", "the kept code word has " + std::to_string(coded.size()) +
                                         " characters, not 103: the Hamming stage does not run"}};
        report["repairedCodeWord"] = coded;
        report["verdict"] = false;
        report["bits"] = "";
        return Conclude(report, kResultNegative);
    }
    json checks = json::array();
    int failing = 0;
    for (int i = 0; i < kParityBitCount; ++i) {
        const int position = 1 << i;
        const bool holds = ParityCheckHolds(coded, position);
        failing += !holds;
        checks.push_back({{"position", position},
                          {"parity", std::string(1, coded[static_cast<std::size_t>(position - 1)])},
                          {"coveredOnes", CountCoveredOnes(coded, position)},
                          {"holds", holds}});
    }
    report["checks"] = checks;

    std::string repaired = coded, bits;
    const bool verdict = CheckAndCorrectHamming(repaired, bits);
    json repair;
    if (failing == 0) {
        repair = {{"action", "none"}, {"text", "every check holds: nothing to repair"}};
    } else if (repaired == coded) {
        repair = {{"action", "rejected"},
                  {"text", std::to_string(failing) + " checks fail: the code word is rejected unchanged"}};
    } else {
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
    report["bits"] = bits;
    Conclude(report, verdict ? kResultPositive : kResultNegative);
}

json Inspect(const std::string& path) {
    json report = {{"path", path}};
    const ModelStages stages = LoadModelStages(path);
    report["type"] = ModelTypeName(stages.type);
    if (stages.type == ModelType::Unsupported) {
        report["reader"] = nullptr;
        Conclude(report, kResultUnsupportedType);
        return report;
    }
    // No reader: the file was refused unread as one that would crash it.
    report["reader"] = stages.read.readBy ? json(stages.read.readBy) : json();
    report["read"] = CellCounts(stages.read.mesh);
    report["cleaned"] = CellCounts(stages.cleaned);
    report["cleaned"]["minimumPoints"] = kMinPointCount + 1;
    report["cleaned"]["enough"] = stages.enoughPoints;
    if (!stages.enoughPoints) {
        Conclude(report, kResultTooFewPoints);
        return report;
    }
    vtkPolyData* mesh = stages.cleaned;

    const std::vector<ReferencePoint> references = SelectReferencePoints(mesh);
    report["pointsOfHighestValence"] = PointsOfHighestValence(mesh).size();
    report["referencePoints"] = json::array();
    std::string coded;
    for (const ReferencePoint& point : references) {
        const GroupTable table = GroupFacesByDistance(mesh, point.pointId);
        json entry = {{"pointId", point.pointId}, {"valence", point.valence}};
        if (table.empty()) {
            entry["codeWord"] = nullptr;
            report["referencePoints"].push_back(entry);
            Conclude(report, kResultGroupingFailed);
            return report;
        }
        const std::vector<GroupVotes> votes = CountGroupVotes(mesh, table, point.pointId);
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
        entry["codeWord"] = coded;
        report["referencePoints"].push_back(entry);
        report["groups"] = groups;  // only the last point's stay: its word is the one kept
    }
    report["codeWord"] = coded;
    Decode(report, coded);
    return report;
}

void PrintText(const json& r) {
    auto row = [](const char* label) -> std::ostream& { return std::cout << std::left << std::setw(12) << label; };
    row("model") << r["path"].get<std::string>() << "\n";
    if (r["reader"].is_null()) {
        row("type") << r["type"].get<std::string>()
                    << (r["type"] == "unsupported" ? "" : ", refused unread (it would crash the reader)") << "\n";
    } else {
        row("type") << r["type"].get<std::string>() << ", read by " << r["reader"].get<std::string>() << "\n";
    }
    if (r.contains("read")) {
        for (const char* stage : {"read", "cleaned"}) {
            const json& c = r[stage];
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
        row("valence") << "highest " << (read > 0 ? r["referencePoints"][0]["valence"].get<int>() : 0)
                       << ", held by " << tied << (tied == 1 ? " point" : " points");
        if (tied > read) std::cout << " (extraction reads " << read << " of them, which ones is not fixed)";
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
            std::cout << std::right << "    " << std::setw(5) << g["group"].get<int>() << std::setw(10)
                      << g["polygons"].get<int>() << std::setw(11) << g["zeroVotes"].get<int>() << std::setw(11)
                      << g["oneVotes"].get<int>() << "  " << g["character"].get<std::string>() << "\n";
        }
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
    if (r.contains("bits") && r["code"] == kResultPositive) row("bits") << r["bits"].get<std::string>() << "\n";
}

}  // namespace

void AddInspectCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto model = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "inspect", "Show every stage of the extraction of one model: why it gives the result it gives.");
    command->footer("The exit status is the one `meshmark extract` gives for the model.");
    command->add_option("model", *model, "model file (OBJ, STL, PLY)")->required();
    command->callback([&runner, &global, model] {
        runner = [&global, model] {
            const json report = Inspect(*model);
            if (global.json) {
                std::cout << report.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
            } else if (!global.quiet) {
                PrintText(report);
            }
            return static_cast<int>(StatusOfResult(report["code"].get<int>()));
        };
    });
}

}  // namespace meshmark::cli
