// meshmark extract: the library's own export on each model, as a host calls it.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "model/model_type.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/isolated_extraction.h"
#include "tools/meshmark/os.h"
#include "tools/meshmark/progress_bar.h"

namespace meshmark::cli {
namespace {

using json = nlohmann::ordered_json;

struct ExtractOptions {
    std::vector<std::string> models;
    int jobs = 1;
    std::string keepReports;
    std::optional<double> timeout;
};

json ToJson(const Extraction& e) {
    json object = {{"path", e.path}};
    object["code"] = e.code ? json(*e.code) : json();
    object["meaning"] = e.code ? json(MeaningOfResult(*e.code)) : json();
    object["bits"] = e.bits ? json(*e.bits) : json();
    object["hamwatermark"] = e.hamwatermark ? json(*e.hamwatermark) : json();
    object["failedChecks"] = e.failedChecks;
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
    std::cout << *e.code << ", " << MeaningOfResult(*e.code);
    if (*e.code == 0 && !e.failedChecks.empty()) {
        std::cout << "; failing checks:";
        for (const int position : e.failedChecks) std::cout << ' ' << position;
    }
    std::cout << "\n";
    if (e.bits) std::cout << "    bits " << *e.bits << "\n";
    if (e.reports) std::cout << "    reports in " << e.reports->u8string() << "\n";
}

int StatusOf(const Extraction& e) {
    if (!e.code) return kExitInternal;
    if (!e.failure.empty()) return kExitWriteFailed;  // the reports could not be kept
    return StatusOfResult(*e.code);
}

// A folder stands for the files under it whose names extraction reads, in
// name order. Paths are UTF-8 throughout: on Windows a std::filesystem path
// made from a narrow string would be read in the ANSI code page.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& arguments) {
    namespace fs = std::filesystem;
    std::vector<std::string> models;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!fs::is_directory(fs::u8path(argument), error)) {
            models.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        for (fs::recursive_directory_iterator it(fs::u8path(argument), error), end; !error && it != end;
             it.increment(error)) {
            const std::string path = it->path().u8string();
            if (it->is_regular_file(error) && ModelTypeOfPath(path) != ModelType::Unsupported) found.push_back(path);
        }
        std::sort(found.begin(), found.end());
        models.insert(models.end(), found.begin(), found.end());
    }
    return models;
}

int RunExtract(const ExtractOptions& options, const GlobalOptions& global) {
    const std::vector<std::string> models = ExpandFolders(options.models);
    if (models.empty()) {
        std::cerr << "meshmark extract: no model files found\n";
        return kExitUsage;
    }
    ExtractionOptions batch;
    batch.jobs = options.jobs;
    if (!options.keepReports.empty()) batch.keepReports = std::filesystem::u8path(options.keepReports);
    batch.timeoutSeconds = options.timeout;

    ProgressBar progress(models.size(), !global.quiet);
    int status = kExitOk;
    const bool completed = ExtractIsolated(models, batch, [&](const Extraction& e, std::size_t finished) {
        progress.Clear();
        if (e.code && !e.failure.empty()) std::cerr << "meshmark: " << e.failure << "\n";
        if (global.json) {
            std::cout << ToJson(e).dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        } else if (!global.quiet) {
            PrintText(e);
        }
        std::cout.flush();
        if (status == kExitOk) status = StatusOf(e);
        progress.Update(finished);
    });
    progress.Clear();
    if (!completed) {
        std::cerr << "meshmark: interrupted\n";
        return InterruptedStatus();
    }
    return status;
}

}  // namespace

void AddExtractCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command = app.add_subcommand(
        "extract", "Extract the watermark of each model with the library's exported function.");
    command->footer(
        "Each model is extracted in a child process with a private working directory, where the library\n"
        "writes its report files. Results keep the input order. Exit status: 0 when every model gives 1;\n"
        "otherwise that of the first model that does not: 1 rejected, 3 too few points or unreadable,\n"
        "4 unsupported type, 5 grouping failed, 6 internal failure, 8 reports not kept.");
    command->add_option("models", options->models,
                        "model files (OBJ, STL, PLY), or folders: the model files under them")
        ->required();
    command->add_option("-j,--jobs", options->jobs, "extractions to run in parallel")
        ->check(CLI::Range(1, 1024));
    command->add_option("--timeout", options->timeout, "stop an extraction after this many seconds")
        ->check(CLI::PositiveNumber);
    command->add_option("--keep-reports", options->keepReports,
                        "copy EXwatermark.txt, EXresult.txt and SecExWm.txt here (one folder per model "
                        "when there are several)");
    command->callback([&runner, &global, options] { runner = [&global, options] { return RunExtract(*options, global); }; });
}

void AddExtractWorkerCommand(CLI::App& app, Runner& runner) {
    auto arguments = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("extract-worker", "one extraction in a child process");
    command->group("");  // internal: not listed in the help
    command->add_option("arguments", *arguments, "MODEL RESULT-FILE")->expected(2)->required();
    command->callback([&runner, arguments] {
        runner = [arguments] { return RunExtractionWorker((*arguments)[0], (*arguments)[1]); };
    });
}

}  // namespace meshmark::cli
