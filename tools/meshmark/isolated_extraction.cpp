/*
 * Runs the library's export on many models in worker processes and gathers what each run leaves
 * behind. In the parent, a batch gives RunIsolated three callbacks: one builds a worker's
 * arguments, one reads the item's folder once the run has ended, one passes results on in input
 * order. In the worker, a compressed model is unpacked, the export is called and, for some codes,
 * the model is read again for details the code cannot carry. The two sides meet in the item's
 * folder: result.json lies in the folder itself, the library's reports in its "work" subfolder.
 */
#include "tools/meshmark/isolated_extraction.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/constants.h"
#include "decode/hamming.h"
#include "entry/extract_watermark.h"
#include "analysis/best_reading.h"
#include "include/meshmark.h"
#include "analysis/file_problem.h"
#include "analysis/model_stages.h"
#include "model/load_model.h"
#include "reading/reading_trace.h"
#include "tools/meshmark/compressed_model.h"
#include "tools/meshmark/isolated_children.h"
#include "tools/meshmark/os.h"
#include "tools/meshmark/wide_path.h"

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;

// Looked for in the "work" folder by these exact names; one that was not written is skipped, not
// an error.
const char* const kReportFiles[] = {"EXwatermark.txt", "EXresult.txt", "SecExWm.txt"};

// A file that cannot be opened gives an empty list, so the caller checks the number of lines
// instead of whether the file exists.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Keeps references to the paths and options, which must outlive it, and one result slot per path
// under the same index. Ended fills a slot and the emit callback empties it.
class Batch {
public:
    Batch(const std::vector<std::string>& paths, const ExtractionOptions& options)
        : paths_(paths), options_(options), results_(paths.size()) {}

    bool Run(const std::function<void(const Extraction&, std::size_t)>& done) {
        IsolatedWork work;
        work.worker = "extract-worker";
        work.prepare = [this](std::size_t index, const fs::path& folder, std::vector<std::string>& arguments,
                              std::string& refusal) { return Prepare(index, folder, arguments, refusal); };
        work.ended = [this](std::size_t index, const fs::path& folder, const ChildEnd* end, const std::string& failure) {
            Ended(index, folder, end, failure);
        };
        work.emit = [this, &done](std::size_t index, std::size_t finished) {
            // The slot must be filled by now: an empty optional may not be dereferenced.
            // RunIsolated keeps to this by emitting an item only after it has ended.
            done(*results_[index], finished);
            // Frees the result once passed on, so that memory holds only results still waiting for
            // an earlier item.
            results_[index].reset();
        };
        return RunIsolated(paths_.size(), IsolatedLimits{options_.jobs, options_.timeoutSeconds}, work);
    }

private:
    // Refuses a path that is not UTF-8 before any conversion of it is tried. An empty path goes to
    // the worker unchanged instead of being resolved against the current folder.
    bool Prepare(std::size_t index, const fs::path& folder, std::vector<std::string>& arguments, std::string& refusal) {
        const std::string& path = paths_[index];
        if (!WidePath(path)) {
            refusal = "the path is not valid UTF-8";
            return false;
        }
        // The child works in its own folder, so a relative path would name
        // another file there.
        const std::string model = path.empty() ? path : fs::absolute(fs::u8path(path)).u8string();
        // The order is that of WorkerRun: model, result file, scratch. The last two lie beside
        // "work", not in it, so they cannot mix with the library's reports.
        arguments = {model, (folder / "result.json").u8string(), (folder / "unpacked").u8string()};
        return true;
    }

    void Ended(std::size_t index, const fs::path& folder, const ChildEnd* end, const std::string& failure) {
        Extraction extraction;
        extraction.path = paths_[index];
        extraction.failure = failure;
        if (end != nullptr) Read(index, folder, *end, extraction);
        results_[index] = extraction;
    }

    // Takes the code from the result file, then finds a reason if there is none, then reads the
    // reports. The reports are read whatever the status, so a worker that died after writing
    // EXresult.txt still yields its code word.
    void Read(std::size_t index, const fs::path& folder, const ChildEnd& end, Extraction& extraction) {
        const fs::path work = folder / "work";
        if (end.status == 0) {
            std::ifstream file(folder / "result.json");
            // With exceptions off, a missing or malformed file gives a discarded value, which is
            // no object; the item then ends with the general failure below.
            const nlohmann::json result = nlohmann::json::parse(file, nullptr, false);
            if (result.is_object() && result.contains("code")) {
                extraction.code = result["code"].get<int>();
                if (*extraction.code == 1 && result["output"].is_string()) {
                    extraction.bits = result["output"].get<std::string>();
                }
                // A const json's operator[] is undefined for a missing key: "problem" is only there on -1/-2.
                const auto problem = result.find("problem");
                if (problem != result.end() && problem->is_string()) extraction.problem = problem->get<std::string>();
                const auto marked = result.find("marked");
                extraction.marked = marked != result.end() && marked->is_boolean() && marked->get<bool>();
                const auto better = result.find("betterReading");
                const auto hint = result.find("hint");
                // The reading and its hint are taken together or not at all.
                if (better != result.end() && better->is_string() && hint != result.end() && hint->is_string()) {
                    extraction.betterReading = better->get<std::string>();
                    extraction.hint = hint->get<std::string>();
                }
            }
            // A failed write while unpacking leaves an object with "error" and no "code", so the
            // reason arrives here as the failure.
            const auto error = result.is_object() ? result.find("error") : result.end();
            if (error != result.end() && error->is_string()) extraction.failure = error->get<std::string>();
        }
        // The last resort, for a worker that ended badly or left no usable result file; a reason
        // already known is kept.
        if (!extraction.code && extraction.failure.empty()) {
            extraction.failure = "the extraction process " + end.description;
        }

        // A fresh folder holds a result file only if this very call wrote it.
        const std::vector<std::string> lines = ReadLines(work / "EXresult.txt");
        const std::string label = "hamwatermark:";
        // The code word is expected on the second line after the label. With fewer lines or
        // another beginning, hamwatermark stays unset.
        if (lines.size() >= 2 && lines[1].compare(0, label.size(), label) == 0) {
            const std::string coded = lines[1].substr(label.size());
            extraction.hamwatermark = coded;
            // Parity is checked only on a word of full length. Check i belongs to position 1 << i,
            // so i = 0 tests position 1 and i = 1 position 2.
            if (coded.size() == static_cast<std::size_t>(kGroupCount)) {
                for (int i = 0; i < kParityBitCount; ++i) {
                    if (!ParityCheckHolds(coded, 1 << i)) extraction.failedChecks.push_back(1 << i);
                }
            }
        }
        if (options_.keepReports) KeepReports(index, work, extraction);
    }

    void KeepReports(std::size_t index, const fs::path& work, Extraction& extraction) {
        fs::path target = *options_.keepReports;
        if (paths_.size() > 1) {
            const std::string number = std::to_string(index + 1);
            // Numbers are padded to the width of the total, so folders sort in input order: the
            // 7th of 120 models gets "007-" and its file name. The number also keeps models of the
            // same name apart. Since index + 1 never exceeds the total, the subtraction cannot
            // wrap.
            const std::size_t width = std::to_string(paths_.size()).size();
            std::string name = fs::u8path(paths_[index]).filename().u8string();
            if (name.empty()) name = "model";
            target /= fs::u8path(std::string(width - number.size(), '0') + number + "-" + name);
        }
        std::error_code error;
        fs::create_directories(target, error);
        for (const char* name : kReportFiles) {
            // Stops at the first error, which the next copy would otherwise overwrite.
            if (error) break;
            if (fs::exists(work / name)) {
                fs::copy_file(work / name, target / name, fs::copy_options::overwrite_existing, error);
            }
        }
        if (error) {
            // Replaces an earlier failure text, while a result code already read stays; `reports`
            // remains unset.
            extraction.failure = "cannot keep the reports in " + target.u8string() + ": " + error.message();
            return;
        }
        extraction.reports = target;
    }

    const std::vector<std::string>& paths_;
    const ExtractionOptions& options_;
    std::vector<std::optional<Extraction>> results_;
};

}  // namespace

bool ExtractIsolated(const std::vector<std::string>& paths, const ExtractionOptions& options,
                     const std::function<void(const Extraction&, std::size_t finished)>& done) {
    return Batch(paths, options).Run(done);
}

namespace {

// A compressed model as the file inside, unpacked into `scratch`: its path,
// or what the result file should say instead of an extraction's result.
std::optional<std::string> Unpacked(const std::string& model, const fs::path& scratch, nlohmann::json& result) {
    std::string problem = FileProblem(model);
    if (problem.empty()) {
        std::error_code error;
        fs::create_directories(scratch, error);
        const fs::path inner = scratch / fs::u8path(InnerName(fs::u8path(model).filename().u8string()));
        const UnpackResult unpacked = UnpackGzip(fs::u8path(model), inner);
        if (unpacked.problem.empty()) return inner.u8string();
        // A failed write says nothing about the model, so it becomes an error without a result
        // code, unlike a damaged archive.
        if (unpacked.writeFailed) {
            result = {{"error", unpacked.problem}};
            return std::nullopt;
        }
        problem = unpacked.problem;
    }
    // Unreadable as a model is: the library would say -1 of the file inside.
    result = {{"code", kResultTooFewPoints}, {"output", "s"}, {"problem", problem}};
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WorkerModel(const std::string& given, const std::string& scratch, nlohmann::json& result) {
    if (!IsCompressedName(given)) return given;
    return Unpacked(given, fs::u8path(scratch), result);
}

int RunExtractionWorker(const std::string& given, const std::string& resultFile, const std::string& scratch) {
    nlohmann::json refused;
    const std::optional<std::string> unpacked = WorkerModel(given, scratch, refused);
    if (!unpacked) {
        std::ofstream(fs::u8path(resultFile)) << refused.dump() << '\n';
        // Status 0 although nothing was extracted: the parent opens the result file only on 0, and
        // the refusal is in there.
        return 0;
    }
    const std::string& model = *unpacked;
    const std::optional<std::wstring> wide = WidePath(model);
    if (!wide) return 2;
    wchar_t* output = nullptr;
    const int code = ExtractWatermarkFromModel96(wide->c_str(), &output);
    // The output stays null when the export gives no string, and the parent then sets no bits.
    nlohmann::json result = {{"code", code}, {"output", nullptr}};
    if (output != nullptr) {
        // '0', '1', 'X' or the placeholder "s": ASCII throughout.
        std::string text;
        // Anything beyond ASCII becomes '?', since dump() throws on text that is not valid UTF-8.
        for (const wchar_t* c = output; *c != L'\0'; ++c) text += *c < 0x80 ? static_cast<char>(*c) : '?';
        result["output"] = text;
    }
    FreeWatermarkString96(output);
    result["marked"] = false;
    if (code == kResultTooFewPoints || code == kResultUnsupportedType) {
        // Read once more, for the reason the result code cannot give.
        result["problem"] = LoadModelStages(model).problem;
    } else if (code == kResultPositive || code == kResultNegative) {
        // Read once more, for what the result code cannot tell: whether the
        // bits are a mark, and whether another reading is the better one.
        const LoadedModel loaded = LoadModel(model);
        // If this second read fails, the export's code still stands, with "marked" false and no
        // better reading.
        if (loaded.status == ModelLoadStatus::Loaded) {
            std::vector<ReadingTrace> readings =
                TraceReadings(loaded.mesh, {kCornerPermutations.begin(), kCornerPermutations.end()});
            // The first permutation must be the unchanged one, as its trace is taken for the model
            // as it stands. The moved-from element is then erased, so BestReading compares it with
            // the alternatives only.
            const ReadingTrace asIs = std::move(readings.front());
            readings.erase(readings.begin());
            const ReadingChoice best = BestReading(asIs, readings);
            result["marked"] = MarkedAsItStands(asIs, best);
            if (best.corners != CornerPermutation::AsIs) {
                result["betterReading"] = ChoiceName(best);
                result["hint"] = ReadingHint(best);
            }
        }
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the worker reports its status.
    std::ofstream(fs::u8path(resultFile)) << result.dump() << '\n';
    return 0;
}

}  // namespace meshmark::cli
