// meshmark trace: whose copy each model is. A byte-identical copy is named by
// its file's SHA-256 at once; any other model is read in an isolated child
// under every uniform corner permutation, and each reading is matched
// against the registry.
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "registry/file_digest.h"
#include "registry/location.h"
#include "registry/registry.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/isolated_children.h"
#include "tools/meshmark/model_arguments.h"
#include "tools/meshmark/os.h"
#include "tools/meshmark/progress_bar.h"
#include "tools/meshmark/registry_access.h"
#include "tools/meshmark/timeout_option.h"
#include "tools/meshmark/trace_json.h"
#include "tools/meshmark/trace_reading.h"
#include "tools/meshmark/trace_text.h"
#include "tools/meshmark/wide_path.h"

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;
using registry::Registry;
using registry::RegistryError;

// Held by a shared pointer in AddTraceCommand: CLI11 fills it while parsing, and RunTrace reads it
// when the runner is called later.
struct TraceOptions {
    std::vector<std::string> models;
    int jobs = 1;
    std::optional<double> timeout;
    std::string registry;
};

// Nothing recorded yet is a registry without copies, not a failure.
std::unique_ptr<Registry> OpenToRead(const std::string& location) {
    // A null result stands for a registry not made yet; Tracer takes it as one that holds no
    // copies. Other registry errors go on to RunTrace, which ends the command with them.
    try {
        return std::make_unique<Registry>(Registry::Open(location));
    } catch (const RegistryError& error) {
        if (error.problem() != registry::Problem::Missing) throw;
        return nullptr;
    }
}

// Takes each model through hashing, reading and matching, with one result slot per path. Prepare
// fills the slot, Ended completes it, and the emit step hands it out and empties it. Prepare has
// to run first for an index, since the other two dereference the slot. The paths are held by
// reference and the registry by a plain pointer, so both must outlive the tracer.
class Tracer {
public:
    Tracer(const std::vector<std::string>& paths, Registry* registry)
        : paths_(paths), registry_(registry), results_(paths.size()) {}

    // The worker's name must be the one AddTraceWorkerCommand registers, as the child is started
    // through that subcommand.
    bool Run(const TraceOptions& options, const std::function<void(const TracedModel&, std::size_t)>& done) {
        IsolatedWork work;
        work.what = "reading";
        work.worker = "trace-worker";
        work.prepare = [this](std::size_t index, const fs::path& folder, std::vector<std::string>& arguments,
                              std::string& refusal) { return Prepare(index, folder, arguments, refusal); };
        work.ended = [this](std::size_t index, const fs::path& folder, const ChildEnd* end, const std::string& failure) {
            Ended(index, folder, end, failure);
        };
        work.emit = [this, &done](std::size_t index, std::size_t finished) {
            // The slot is emptied right after the report, so a long batch doesn't keep the
            // readings of models already shown. `done` must not keep the reference it is given.
            done(*results_[index], finished);
            results_[index].reset();
        };
        return RunIsolated(paths_.size(), IsolatedLimits{options.jobs, options.timeout}, work);
    }

private:
    TracedModel& Fresh(std::size_t index) {
        // Assigning a new TracedModel clears whatever the slot held. Without a registry,
        // registryEmpty is already settled here, because Ended returns before it would set it.
        results_[index] = TracedModel();
        results_[index]->path = paths_[index];
        results_[index]->registryEmpty = registry_ == nullptr;
        return *results_[index];
    }

    // The file's SHA-256 first: a copy as issued needs no reading at all.
    bool Prepare(std::size_t index, const fs::path& folder, std::vector<std::string>& arguments, std::string& refusal) {
        // False means that no child is needed, for one of two reasons: the path is refused, with
        // `refusal` filled, or the model's answer is already in its slot, with `refusal` left
        // empty. True means that `arguments` is ready for the worker.
        const std::string& path = paths_[index];
        TracedModel& model = Fresh(index);
        // Checked before the path is turned into a filesystem path, which expects UTF-8.
        if (!WidePath(path)) {
            refusal = "the path is not valid UTF-8";
            return false;
        }
        // With an error code the test doesn't throw: a path that can't be examined counts as no
        // regular file and goes on to the reader.
        std::error_code error;
        if (fs::is_regular_file(fs::u8path(path), error)) {  // a FIFO or device is left to the reader's refusal
            std::string reason;
            // A file that can't be hashed is no failure yet. `reason` is dropped, sha256 stays
            // empty, and the child's reading finds out what is wrong.
            if (const std::optional<registry::FileDigest> digest = registry::DigestFile(path, reason)) {
                model.sha256 = digest->sha256;
            }
        }
        if (model.sha256 && registry_ != nullptr) {
            try {
                const std::vector<registry::Record> same = registry_->FindByMarkedFile(*model.sha256);
                if (!same.empty()) {
                    // Several records may carry the same digest; the first one found is named.
                    model.trace = registry::IdenticalCopy(same.front());
                    return false;
                }
            } catch (const RegistryError& failure) {
                // Kept with the model instead of thrown, so one failed lookup doesn't end the
                // batch. StatusOfTrace turns it into the registry's exit status.
                model.registryFailure = failure.registry() + ": " + failure.detail();
                return false;
            }
        }
        // The child works in its own folder, so a relative path would name another file there.
        const std::string absolute = path.empty() ? path : fs::absolute(fs::u8path(path)).u8string();
        // The order is that of RunTraceWorker's parameters: the model, the result file, the
        // scratch folder. Ended looks for the same result.json in the same folder, so the two
        // names must change together.
        arguments = {absolute, (folder / "result.json").u8string(), (folder / "unpacked").u8string()};
        return true;
    }

    void Ended(std::size_t index, const fs::path& folder, const ChildEnd* end, const std::string& failure) {
        TracedModel& model = *results_[index];
        // Without a child's end there is no result file to look for, only the reason passed in.
        if (end == nullptr) {
            model.read.failure = failure;
            return;
        }
        // The result file is opened only after exit status 0; a child that ended otherwise may
        // have left it half written.
        model.read = end->status == 0 ? ReadTraceResult((folder / "result.json").u8string()) : ModelReadings();
        // A reason found in the result file is kept. The way the process ended is used only when
        // there is neither a code nor a reason.
        if (!model.read.code && model.read.failure.empty()) model.read.failure = "the reading process " + end->description;
        if (!model.read.code || registry_ == nullptr) return;
        std::vector<registry::ModelReading> readings;
        // Matching gets only the permutation, bits and votes; the code word, verdict and mark stay
        // behind for the report.
        for (const PermutedReading& reading : model.read.readings) readings.push_back(reading.reading);
        try {
            model.trace = registry::MatchReadings(*registry_, readings);
            // A reading that decides a bit finds the best copies, unless there are none.
            model.registryEmpty = model.trace.candidates.empty() && model.trace.readings > 0;
        } catch (const RegistryError& error) {
            model.registryFailure = error.registry() + ": " + error.detail();
        }
    }

    const std::vector<std::string>& paths_;
    Registry* registry_;
    std::vector<std::optional<TracedModel>> results_;
};

// "4 models: 2 traced, 1 not traced, 1 unreadable, 0 failed".
std::string SummaryLine(const std::map<std::string, std::size_t>& counts, std::size_t skipped) {
    // The map holds only outcomes that occurred, so a kind that isn't there counts as 0.
    const auto count = [&](const char* kind) {
        const auto found = counts.find(kind);
        return found == counts.end() ? std::size_t(0) : found->second;
    };
    // Two recipients who agree equally count as traced, while a merely possible copy counts as not
    // traced. With one "identical", one "copy", one "possible" and one "unreadable", traced is 2,
    // none is 1 and the total is 4.
    const std::size_t traced = count("identical") + count("copy") + count("mix") + count("tie");
    const std::size_t none = count("possible") + count("none");
    const std::size_t all = traced + none + count("unreadable") + count("failed");
    std::string line = std::to_string(all) + " models: " + std::to_string(traced) + " traced, " + std::to_string(none) +
                       " not traced, " + std::to_string(count("unreadable")) + " unreadable, " +
                       std::to_string(count("failed")) + " failed";
    if (skipped > 0) line += "; " + std::to_string(skipped) + (skipped == 1 ? " file" : " files") + " skipped";
    return line;
}

// Lists the models, opens the registry, then lets the tracer report each model through `show`. The
// list and the registry are declared before the tracer that points into them, so they are
// destroyed after it.
int RunTrace(const TraceOptions& options, const GlobalOptions& global) {
    ModelRules rules;
    rules.readsCompressed = true;
    // Names that lead to nothing come back as a count, not as models; they enter the status and
    // the summary below.
    rules.separatesMissing = true;
    const ModelList list = ListModels(options.models, global, "trace", rules);
    if (list.usageError) return kExitUsage;
    std::unique_ptr<Registry> registry;
    try {
        registry = OpenToRead(ChosenRegistry(options.registry));
    } catch (const RegistryError& error) {
        return ReportRegistryError(global, "trace", error);
    }
    Tracer tracer(list.models, registry.get());

    ProgressBar progress(list.models.size(), !global.quiet);
    // Missing names never reach the tracer, so their status is set before the first model. As
    // `show` replaces only kExitOk, it then stays to the end.
    int status = list.missing > 0 ? kExitTooFewPoints : kExitOk;
    std::map<std::string, std::size_t> counts;
    // Puts the missing names in the summary: 3 models read and 2 names missing make a total of 5,
    // with at least 2 unreadable.
    counts["unreadable"] = list.missing;
    auto show = [&](const TracedModel& model, std::size_t finished) {
        // The bar is taken away before anything is printed and drawn again at the end, so that the
        // two don't share a line.
        progress.Clear();
        // JSON is tested first, so --json prints its objects even under quiet; quiet silences only
        // the text.
        if (global.json) {
            std::cout << JsonLine(TraceJson(model)) << "\n";
        } else if (!global.quiet) {
            PrintTraceText(std::cout, model);
        }
        // Flushed for each model, so a program reading the output through a pipe gets every result
        // as it is finished.
        std::cout.flush();
        ++counts[OutcomeName(model)];
        // The first status other than kExitOk is kept; later models can't change it.
        if (status == kExitOk) status = StatusOfTrace(model);
        progress.Update(finished);
    };
    // When the batch as a whole fails, its status replaces the one gathered so far and no summary
    // is printed.
    if (const std::optional<int> failed = BatchFailure([&] { return tracer.Run(options, show); }, progress, global)) {
        return *failed;
    }
    // A single model has said everything in its own lines, so the summary needs a second name or a
    // skipped file. JSON output stays one object per line without it.
    if ((list.models.size() + list.missing > 1 || list.skipped > 0) && !global.quiet && !global.json) {
        std::cout << SummaryLine(counts, list.skipped) << "\n";
    }
    return status;
}

}  // namespace

// Parsing only stores the work in `runner`; nothing is traced until the caller runs it. The
// lambdas hold `options` by shared pointer, since this function has returned by then, but `global`
// and `runner` by reference, so those must live until the run is over.
void AddTraceCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto options = std::make_shared<TraceOptions>();
    CLI::App* command = app.add_subcommand("trace", "Tell whose copy each model is, from the registry of marked copies.");
    command->footer(
        "A model whose SHA-256 is that of a copy as it was issued is named at once. Any other model is read\n"
        "in a child process (a worker that serves one model after another) under every uniform re-ordering\n"
        "of its polygons' corners (as is, reversed, turned by one, turned by two), and each reading is\n"
        "matched against every copy recorded: the candidates are ranked by the chance that a model marked\n"
        "for none of them agrees as well, and a model that mixes the faces of two copies names both where\n"
        "its groups show it.\n\n"
        "Exit status: 0 when every model is traced to a copy; otherwise that of the first model that is\n"
        "not (paths that name nothing first): 1 no copy matches confidently, 3 too few points, unreadable\n"
        "or no such file or folder, 4 unsupported type, 5 grouping failed, 6 the reading process failed,\n"
        "8 no temporary folder, 10 the registry cannot be used.");
    command->add_option("models", options->models,
                        "model files (OBJ, STL, PLY, or those gzip-compressed), or folders: the model files under them")
        ->required();
    command->add_option("-j,--jobs", options->jobs, "models to read in parallel")->check(CLI::Range(1, 1024));
    AddTimeoutOption(*command, options->timeout, "stop reading a model after this many seconds");
    AddRegistryOption(*command, options->registry);
    command->callback([&runner, &global, options] { runner = [&global, options] { return RunTrace(*options, global); }; });
}

// The subcommand by which this program runs itself as the child; its name must stay equal to the
// one set in Tracer::Run.
void AddTraceWorkerCommand(CLI::App& app, Runner& runner) {
    AddWorkerCommand(app, runner, "trace-worker", "models' readings in a child process", RunTraceWorker);
}

}  // namespace meshmark::cli
