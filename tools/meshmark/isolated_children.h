// Work on many models, each in a child process of the program's own with a
// fresh folder of its own: a damaged file that brings a reader down takes
// only its own process with it, and the library's report files land in no
// one else's folder. `extract` and `trace` both run their children here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/meshmark/os.h"

namespace meshmark::cli {

// What a batch does with item `index`, before its child and after it.
struct IsolatedWork {
    // Fills the child's arguments (after the program's name) for the item,
    // whose private folder `folder` holds an empty "work" folder, the
    // child's working directory. Returns false when the item needs no child
    // (it was settled in the parent); `refusal` then says why it cannot run,
    // or stays empty for an item settled.
    std::function<bool(std::size_t index, const std::filesystem::path& folder, std::vector<std::string>& arguments,
                       std::string& refusal)>
        prepare;
    // The item's child ended (`end`), or it gave no result at all
    // (`failure`: it could not start, or ran out of time); its folder is
    // still there and removed afterwards.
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
    // A child still running after this many seconds is ended and reported
    // without a result.
    std::optional<double> timeoutSeconds;
};

// Runs `count` items, at most `jobs` children at a time. False when
// interrupted (see InterruptGuard in os.h): the running children are then
// stopped and their folders removed. Throws TemporaryFolderError when no
// folder for the children can be made.
bool RunIsolated(std::size_t count, const IsolatedLimits& limits, const IsolatedWork& work);

struct GlobalOptions;
class ProgressBar;

// A command's batch `run` (true when it ran to its end), and the status the
// command must end with when it did not: its children's folder could not be
// made, or it was interrupted; both reported. None when it ran to its end.
std::optional<int> BatchFailure(const std::function<bool()>& run, ProgressBar& progress, const GlobalOptions& global);

}  // namespace meshmark::cli
