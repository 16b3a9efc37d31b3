// Work on many models in child processes of the program's own, each model
// with a fresh working directory of its own: a damaged file that brings a
// reader down takes only its own process with it, and the library's report
// files land in no one else's folder. A child, a worker, serves one model
// after another, since starting one costs many times a small model's work;
// the model that ends a worker is reported as the one it was serving, and a
// fresh worker takes over. `extract` and `trace` both run their children here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/meshmark/command.h"
#include "tools/meshmark/os.h"

namespace meshmark::cli {

// What a batch does with item `index`, before its child and after it.
struct IsolatedWork {
    // The internal subcommand the workers run (see AddWorkerCommand).
    std::string worker;
    // Fills the arguments of the worker's run for the item (model, result
    // file, scratch folder), whose private folder `folder` holds an empty
    // "work" folder, its working directory for the run. Returns false when
    // the item needs no child (it was settled in the parent); `refusal` then
    // says why it cannot run, or stays empty for an item settled.
    std::function<bool(std::size_t index, const std::filesystem::path& folder, std::vector<std::string>& arguments,
                       std::string& refusal)>
        prepare;
    // The item's run ended (`end`: the worker's status for it, or how the
    // worker ended while on it), or it gave no result at all (`failure`: no
    // worker could start, or it ran out of time); its folder is still there
    // and removed afterwards.
    std::function<void(std::size_t index, const std::filesystem::path& folder, const ChildEnd* end,
                       const std::string& failure)>
        ended;
    // Called in input order once the item and all before it have ended, with
    // the number finished so far (in any order), for progress.
    std::function<void(std::size_t index, std::size_t finished)> emit;
    std::string what = "extraction";  // for the messages: "cannot start an extraction"
};

struct IsolatedLimits {
    int jobs = 1;
    // An item still running after this many seconds is ended with its
    // worker and reported without a result.
    std::optional<double> timeoutSeconds;
};

// Runs `count` items, at most `jobs` at a time. False when
// interrupted (see InterruptGuard in os.h): the running children are then
// stopped and their folders removed. Throws TemporaryFolderError when no
// folder for the children can be made.
bool RunIsolated(std::size_t count, const IsolatedLimits& limits, const IsolatedWork& work);

class ProgressBar;

// A command's batch `run` (true when it ran to its end), and the status the
// command must end with when it did not: its children's folder could not be
// made, or it was interrupted; both reported. None when it ran to its end.
std::optional<int> BatchFailure(const std::function<bool()>& run, ProgressBar& progress, const GlobalOptions& global);

// One run of a worker: an item's arguments, in the item's working directory.
// Its status stands for the item as a child's exit status did.
using WorkerRun = int (*)(const std::string& model, const std::string& resultFile, const std::string& scratch);

// The internal subcommand `name CHANNEL`, not listed in the help, that a
// batch's worker runs: `run` for each item the batch sends it, until the
// batch is done with it.
void AddWorkerCommand(CLI::App& app, Runner& runner, const std::string& name, const std::string& description,
                      WorkerRun run);

}  // namespace meshmark::cli
