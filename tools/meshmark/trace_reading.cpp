/*
 * Holds both ends of the exchange between trace and its child process. In the child,
 * RunTraceWorker loads the model, reads it under each permutation and writes one JSON object to
 * the result file. In the parent, ReadTraceResult turns that file back into ModelReadings, taking
 * no field on faith. The keys written and the keys looked up must stay the same on both sides.
 */
#include "tools/meshmark/trace_reading.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "analysis/model_stages.h"
#include "common/constants.h"
#include "decode/hamming.h"
#include "entry/extract_watermark.h"
#include "include/meshmark.h"
#include "model/load_model.h"
#include "reading/mark_presence.h"
#include "reading/reading_trace.h"
#include "tools/meshmark/isolated_extraction.h"

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A check that passed or repaired the word isn't enough: without a verdict the reading is still
// "rejected".
const char* VerdictName(const ReadingTrace& reading) {
    switch (reading.repair.action) {
        case RepairAction::NotRun: return "not checked";
        case RepairAction::None: return reading.verdict ? "positive" : "rejected";
        case RepairAction::Repaired: return reading.verdict ? "repaired" : "rejected";
        case RepairAction::Rejected: return "rejected";
    }
    return "rejected";
}

json ReadingJson(const ReadingTrace& reading) {
    // The data characters of the kept word as read: a failed check still
    // says which bits the groups decided.
    std::string bits;
    // Only a word with one character per group has its parity characters where StripParityBits
    // removes them. For any other length `bits` stays empty.
    if (reading.codeWord.size() == static_cast<std::size_t>(kGroupCount)) StripParityBits(reading.codeWord, bits);
    json votes = json::array();
    const PointReading* kept = KeptPoint(reading);
    // The loop indexes votes by group number, so it needs a full set; without a kept point or with
    // fewer votes the list stays empty.
    if (kept != nullptr && kept->votes.size() == static_cast<std::size_t>(kGroupCount)) {
        for (const int group : DataPositions()) {
            const GroupVotes& v = kept->votes[static_cast<std::size_t>(group)];
            // Zero votes come first, then one votes; ReadTraceResult relies on this order.
            votes.push_back({v.zeroVotes, v.oneVotes});
        }
    }
    return {{"permutation", CornerPermutationName(reading.corners)},
            {"codeWord", reading.codeWord},
            {"bits", bits},
            {"verdict", VerdictName(reading)},
            {"marked", ReadsAsMarked(reading)},
            {"votes", votes}};
}

}  // namespace

// Returns 0 even for a model that can't be read, since that is a result too and stands in the
// file. The parent takes another exit status as a failed process.
int RunTraceWorker(const std::string& given, const std::string& resultFile, const std::string& scratch) {
    json result;
    // When there is no model to go on with, `result` is written as WorkerModel left it.
    const std::optional<std::string> model = WorkerModel(given, scratch, result);
    if (model) {
        const LoadedModel loaded = LoadModel(*model);
        if (loaded.status != ModelLoadStatus::Loaded) {
            // Every load failure other than an unsupported type is reported as too few points.
            result = {{"code", loaded.status == ModelLoadStatus::UnsupportedType ? kResultUnsupportedType
                                                                                   : kResultTooFewPoints}};
            // Read once more, for the reason the result code cannot give.
            result["problem"] = LoadModelStages(*model).problem;
        } else {
            // One loading, cleaning and grouping for every reading.
            const std::vector<ReadingTrace> readings =
                TraceReadings(loaded.mesh, {kCornerPermutations.begin(), kCornerPermutations.end()});
            // The first reading gives the code for the whole file; the others only add to the
            // list.
            result = {{"code", ResultOfReading(readings.front())}, {"readings", json::array()}};
            // All readings share one grouping, so a failure seen in the first holds for the rest
            // and the list stays empty.
            if (!readings.front().groupingFailed) {
                for (const ReadingTrace& reading : readings) result["readings"].push_back(ReadingJson(reading));
            }
        }
    }
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the process ends.
    std::ofstream(fs::u8path(resultFile)) << result.dump() << '\n';
    return 0;
}

ModelReadings ReadTraceResult(const std::string& resultFile) {
    ModelReadings read;
    std::ifstream file(fs::u8path(resultFile));
    // Parsing without exceptions: a missing, empty or cut-off file gives a discarded value, which
    // is no object and ends in the failure below.
    const json result = json::parse(file, nullptr, false);
    // A key that is absent or holds another type reads as an empty string, so a malformed field
    // doesn't throw.
    const auto text = [](const json& object, const char* key) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    if (!result.is_object()) {
        read.failure = "the reading process left no result";
        return read;
    }
    read.failure = text(result, "error");
    const auto code = result.find("code");
    // Left empty unless the child wrote an integer; Ended and the report take an empty code as no
    // result.
    if (code != result.end() && code->is_number_integer()) read.code = code->get<int>();
    read.problem = text(result, "problem");
    const auto readings = result.find("readings");
    if (readings == result.end() || !readings->is_array()) return read;
    for (const json& entry : *readings) {
        // A malformed entry is passed over and the readings after it are still taken.
        if (!entry.is_object()) continue;
        PermutedReading reading;
        reading.reading.permutation = text(entry, "permutation");
        reading.reading.bits = text(entry, "bits");
        reading.codeWord = text(entry, "codeWord");
        reading.verdict = text(entry, "verdict");
        const auto marked = entry.find("marked");
        reading.marked = marked != entry.end() && marked->is_boolean() && marked->get<bool>();
        const auto votes = entry.find("votes");
        if (votes != entry.end() && votes->is_array()) {
            for (const json& pair : *votes) {
                // Each pair must be two integers: [5, 2] becomes 5 zero votes and 2 one votes,
                // while [5] or [5, "2"] is dropped.
                if (pair.is_array() && pair.size() == 2 && pair[0].is_number_integer() && pair[1].is_number_integer()) {
                    reading.reading.votes.push_back({pair[0].get<int>(), pair[1].get<int>()});
                }
            }
        }
        read.readings.push_back(std::move(reading));
    }
    return read;
}

}  // namespace meshmark::cli
