/*
 * Measures what the command costs beyond the calls it makes, on a folder of identical small
 * models. MeasureExtractStartup prepares the copies, times the command as a spawned process, then
 * times each call alone in a child; the two share functions turn those figures into fractions.
 * Failures travel as an empty list or a negative time and end in false, with the result possibly
 * half filled.
 */
#include "bench/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "bench/child_run.h"
#include "bench/measurements.h"
#include "bench/models.h"

// POSIX leaves this declaration to the program; it lets the spawned command inherit our
// environment.
extern char** environ;

namespace fs = std::filesystem;

namespace meshmark::bench {
namespace {

// Above kMinPointCount, 40000, which a cleaned mesh has to exceed. The name sample-45k.ply looked
// up below goes with this number, so change both together.
constexpr int kModelPoints = 45000;

// The folder of copies, made once; empty when it cannot be made.
std::vector<std::string> CopiesOfSmallModel(const std::string& cacheFolder, int models) {
    std::string original;
    for (const BenchModel& model : GeneratedModels({kModelPoints}, cacheFolder)) {
        if (model.name == "sample-45k.ply") original = model.path;
    }
    // The count is part of the folder's name because the command is given the whole folder: copies
    // left from a run with more models would otherwise be extracted too.
    const fs::path folder = fs::path(cacheFolder) / ("extract-startup-" + std::to_string(models));
    std::error_code error;
    fs::create_directories(folder, error);
    std::vector<std::string> copies;
    for (int i = 0; i < models && !original.empty() && !error; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "model-%04d.ply", i);
        const fs::path copy = folder / name;
        // Copies from an earlier run are reused.
        if (!fs::exists(copy)) fs::copy_file(original, copy, error);
        copies.push_back(copy.string());
    }
    // The path is added even when its copy failed, so an error discards the whole list.
    if (error) copies.clear();
    return copies;
}

// The command's wall time, its output thrown away; negative when it could not
// run or did not exit 0.
double CommandSeconds(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which must stay alive until the spawn; the cast only
    // satisfies the signature.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Started before the spawn, so that creating the process counts as part of the command's time.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    // posix_spawn does not search PATH, so the first argument has to be a path to the program.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// One failed run fails the whole measurement. `runs` must be at least 1, because the median reads
// from the middle of `times`.
double MedianCommandSeconds(const std::vector<std::string>& arguments, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double seconds = CommandSeconds(arguments);
        if (seconds < 0) return -1;
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    return times.size() % 2 == 1 ? times[times.size() / 2]
                                 : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
}

}  // namespace

bool MeasureExtractStartup(const std::string& program, const std::string& library, const std::string& cacheFolder,
                           int models, unsigned jobs, int runs, StartupResult& result) {
    const std::vector<std::string> copies = CopiesOfSmallModel(cacheFolder, models);
    if (copies.empty()) return false;
    const std::string folder = fs::path(copies.front()).parent_path().string();
    result.models = models;
    result.jobs = jobs;
    const std::vector<std::string> command = {program, "--quiet", "extract", "-j", std::to_string(jobs), folder};
    // The warm-up brings the models into the page cache and the command's libraries into memory.
    if (CommandSeconds(command) < 0) return false;
    result.commandSeconds = MedianCommandSeconds(command, runs);
    // One job takes `jobs` times as long: once is enough to tell the start-up from the parallelism.
    result.oneJobSeconds = MedianCommandSeconds({program, "--quiet", "extract", "-j", "1", folder}, 1);
    // At least five starts are timed: runs = 3 still gives 5, runs = 9 gives 9.
    result.startSeconds = MedianCommandSeconds({program, "--version"}, std::max(runs, 5));
    if (result.commandSeconds < 0 || result.oneJobSeconds < 0 || result.startSeconds < 0) return false;
    result.callsSeconds = 0;
    for (const std::string& copy : copies) {
        // The calls run one after another, so their sum holds no gain from parallel jobs.
        const auto sample = RunInChild([&] { return MeasureExportedCall(library, copy); });
        if (!sample) return false;
        result.callsSeconds += (*sample)[kCallSeconds];
    }
    return true;
}

// jobs x wall is the time all jobs had together: 40 s of calls with 8 jobs in 6.25 s fill 40 of 50
// s, a share of 0.2. Both factors must be above zero.
double StartupShare(double callsSeconds, double wallSeconds, unsigned jobs) {
    return 1.0 - callsSeconds / (jobs * wallSeconds);
}

// With a start of 0.02 s and a wall time of 0.5 s the share is 0.08.
double ProcessStartShare(const StartupResult& result, double wallSeconds) {
    return 2 * result.startSeconds / wallSeconds;
}

}  // namespace meshmark::bench
