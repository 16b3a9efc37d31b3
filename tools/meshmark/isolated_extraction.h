// Extraction through the library's export, each model in a child process (a
// worker that serves one model after another) with a fresh working directory
// of its own: the library writes its report files into the working directory
// and is not reentrant, and a damaged file that brings a reader down takes
// only its worker with it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace meshmark::cli {

struct Extraction {
    std::string path;            // as given
    std::optional<int> code;     // the export's result, when the call returned
    std::string failure;         // why there is no result code
    std::string problem;         // what is wrong with the file, with a result of -1 or -2
    std::optional<std::string> bits;          // the output string of a positive verdict
    std::optional<std::string> hamwatermark;  // the code word, when "EXresult.txt" was written
    std::vector<int> failedChecks;            // parity positions whose check fails on it
    bool marked = false;                      // the model as it stands carries a mark (MarkedAsItStands)
    std::string betterReading;                // the reading that explains it better (ChoiceName), when one does
    std::string hint;                         // and the line that says so (ReadingHint)
    std::optional<std::filesystem::path> reports;  // where the report files were kept
};

struct ExtractionOptions {
    int jobs = 1;
    // Copy the report files here: into the folder itself for a single model,
    // into a numbered subfolder per model otherwise.
    std::optional<std::filesystem::path> keepReports;
    // An extraction still running after this many seconds is ended and
    // reported without a result.
    std::optional<double> timeoutSeconds;
};

// Extracts every model, at most `jobs` at a time, and calls `done` in input
// order as results become available (with the number finished so far, in
// any order, for progress). False when interrupted (see InterruptGuard in
// os.h): the running extractions are then stopped and their folders removed.
bool ExtractIsolated(const std::vector<std::string>& paths, const ExtractionOptions& options,
                     const std::function<void(const Extraction&, std::size_t finished)>& done);

// The child's side: one call of the export on `model` in the working
// directory, with the result code and output string written to `resultFile`;
// for a result of 1 or 0 the model is read once more, under every corner
// permutation, for whether it is marked and whether another reading is the
// better one. A compressed model is unpacked into `scratch` first and read as
// the file inside; one that cannot be unpacked gives -1 and the reason.
int RunExtractionWorker(const std::string& model, const std::string& resultFile, const std::string& scratch);

// The file a worker reads for `given`: itself, or for a compressed model the
// file inside, unpacked into `scratch`; none when it cannot be unpacked, with
// `result` set to what the worker's result file says instead (a result of -1
// and the problem, or the error of a failed write).
std::optional<std::string> WorkerModel(const std::string& given, const std::string& scratch, nlohmann::json& result);

}  // namespace meshmark::cli
