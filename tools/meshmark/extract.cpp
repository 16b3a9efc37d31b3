// meshmark extract: the library's own export on each model, as a host calls it.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "entry/extract_watermark.h"
#include "tools/meshmark/batch_summary.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/isolated_children.h"
#include "tools/meshmark/isolated_extraction.h"
#include "tools/meshmark/model_arguments.h"
#include "tools/meshmark/os.h"
#include "tools/meshmark/progress_bar.h"
#include "tools/meshmark/timeout_option.h"
#include "analysis/watermark_text.h"

namespace meshmark::cli {
namespace {

using json = nlohmann::ordered_json;

// Filled by the command line parser after AddExtractCommand has returned. An empty keepReports
// means the reports are not kept, an unset timeout that no limit was given.
struct ExtractOptions {
    std::vector<std::string> models;
    int jobs = 1;
    std::string keepReports;
    std::optional<double> timeout;
};

// The keys from path to hint are written for every model, with null for an unset optional or an
// empty string, so a script need not test for them; reports and error appear only when they hold
// something. ordered_json keeps insertion order, so moving an assignment changes the printed line.
json ToJson(const Extraction& e) {
    json object = {{"path", e.path}};
    object["code"] = e.code ? json(*e.code) : json();
    object["marked"] = e.marked;
    object["meaning"] = e.code ? json(MeaningOfResult(*e.code)) : json();
    object["problem"] = e.problem.empty() ? json() : json(e.problem);
    object["bits"] = e.bits ? json(*e.bits) : json();
    const std::optional<std::string> text = e.bits ? TextOfBits(*e.bits) : std::nullopt;
    object["text"] = text ? json(*text) : json();
    object["hamwatermark"] = e.hamwatermark ? json(*e.hamwatermark) : json();
    object["failedChecks"] = e.failedChecks;
    object["betterReading"] = e.betterReading.empty() ? json() : json(e.betterReading);
    object["hint"] = e.hint.empty() ? json() : json(e.hint);
    if (e.reports) object["reports"] = e.reports->u8string();
    if (!e.failure.empty()) object["error"] = e.failure;
    return object;
}

void PrintText(const Extraction& e) {
    std::cout << e.path << ": ";
    if (!e.code) {
        std::cout << "no result: " << e.failure << "\n";
        return;
    }
    // The file's own fault says more than the result code's general meaning.
    std::cout << *e.code << ", " << (e.problem.empty() ? MeaningOfResult(*e.code) : e.problem);
    // The positions follow on the same line, as in "; failing checks: 1 4"; a code other than 0
    // prints none, even when the list is filled.
    if (*e.code == 0 && !e.failedChecks.empty()) {
        std::cout << "; failing checks:";
        for (const int position : e.failedChecks) std::cout << ' ' << position;
    }
    std::cout << "\n";
    if (e.bits) std::cout << "    bits " << *e.bits << "\n";
    if (const std::optional<std::string> text = e.bits ? TextOfBits(*e.bits) : std::nullopt) {
        std::cout << "    text \"" << *text << "\"\n";
    }
    if (!e.hint.empty()) std::cout << "    " << e.hint << "\n";
    if (e.reports) std::cout << "    reports in " << e.reports->u8string() << "\n";
}

// The order decides which trouble wins: no code at all gives 6 whatever failure says, and a
// rejected model whose reports could not be kept gives 8, not 1.
int StatusOf(const Extraction& e) {
    if (!e.code) return kExitInternal;
    if (!e.failure.empty()) return kExitWriteFailed;  // the reports could not be kept
    return StatusOfResult(*e.code);
}

int RunExtract(const ExtractOptions& options, const GlobalOptions& global) {
    ModelRules rules;
    rules.readsCompressed = true;
    rules.separatesMissing = true;
    const ModelList list = ListModels(options.models, global, "extract", rules);
    if (list.usageError) return kExitUsage;
    const std::vector<std::string>& models = list.models;
    ExtractionOptions batch;
    batch.jobs = options.jobs;
    if (!options.keepReports.empty()) batch.keepReports = std::filesystem::u8path(options.keepReports);
    batch.timeoutSeconds = options.timeout;

    ProgressBar progress(models.size(), !global.quiet);
    // Missing arguments were reported before any model: they come first.
    int status = list.missing > 0 ? kExitTooFewPoints : kExitOk;
    BatchSummary summary;
    summary.AddMissing(list.missing);
    summary.AddSkipped(list.skipped);
    // Shows one result, with the number of extractions finished so far. The bar is cleared before
    // anything is printed and drawn again last, so that the two do not mix.
    auto show = [&](const Extraction& e, std::size_t finished) {
        progress.Clear();
        // PrintText leaves out a failure that comes with a code, so it goes to stderr, even with
        // --quiet; with --json the object's error key already holds it.
        if (e.code && !e.failure.empty() && !global.json) std::cerr << "meshmark: " << e.failure << "\n";
        if (global.json) {
            std::cout << JsonLine(ToJson(e)) << "\n";
        } else if (!global.quiet) {
            PrintText(e);
        }
        // Pushes the result out before the bar is redrawn, so that a reader at the other end of a
        // pipe need not wait for the buffer to fill.
        std::cout.flush();
        summary.Add(e.code, e.marked, !e.betterReading.empty());
        // The first trouble sticks: models that give 1, 0 and -1 in turn end in status 1, and when
        // arguments were missing the status stays 3 throughout.
        if (status == kExitOk) status = StatusOf(e);
        progress.Update(finished);
    };
    // A batch that was interrupted or got no temporary folder ends with its own status, in place
    // of the one gathered from the results already shown. BatchFailure has by then reported the
    // reason and cleared the bar.
    if (const std::optional<int> failed =
            BatchFailure([&] { return ExtractIsolated(models, batch, show); }, progress, global)) {
        return *failed;
    }
    // One model needs no totals unless files were skipped; with --json a line of plain text would
    // break the output of one object per line.
    if ((summary.Models() > 1 || summary.Skipped() > 0) && !global.quiet && !global.json) {
        std::cout << summary.Line() << "\n";
    }
    return status;
}

}  // namespace

void AddExtractCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command = app.add_subcommand(
        "extract", "Extract the watermark of each model with the library's exported function.");
    command->footer(
        "Each model is extracted in a child process, a worker that serves one model after another, with a\n"
        "private working directory, where the library writes its report files; a model that brings its worker\n"
        "down is reported alone, and a fresh worker goes on. Results keep the input order. A .gz model is\n"
        "unpacked there (at most 4 GiB) and read as the file inside. Every file a folder holds that is no\n"
        "model is named, with why it was skipped. Exit status: 0 when every model gives 1; otherwise that of\n"
        "the first model that does not (paths that name nothing first): 1 rejected, 3 too few points,\n"
        "unreadable or no such file or folder, 4 unsupported type, 5 grouping failed, 6 internal failure,\n"
        "8 reports not kept (or no temporary folder could be made).");
    command->add_option("models", options->models,
                        "model files (OBJ, STL, PLY, or those gzip-compressed: .ply.gz), or folders: the model "
                        "files under them")
        ->required();
    command->add_option("-j,--jobs", options->jobs, "extractions to run in parallel")
        ->check(CLI::Range(1, 1024));
    AddTimeoutOption(*command, options->timeout, "stop an extraction after this many seconds");
    command->add_option("--keep-reports", options->keepReports,
                        "copy EXwatermark.txt, EXresult.txt and SecExWm.txt here (one folder per model "
                        "when there are several, numbered in the order the results are printed)");
    // Parsing only stores what to run. The shared pointer is copied into the runner because the
    // local one goes out of scope here, while global and runner are held by reference and must
    // outlive the command.
    command->callback([&runner, &global, options] { runner = [&global, options] { return RunExtract(*options, global); }; });
}

// The child's side of a batch: Serve reads a request, calls RunExtractionWorker in the item's
// working directory and sends its status back. The name must match the one the batch starts its
// children under.
void AddExtractWorkerCommand(CLI::App& app, Runner& runner) {
    AddWorkerCommand(app, runner, "extract-worker", "extractions in a child process", RunExtractionWorker);
}

}  // namespace meshmark::cli
