// meshmark inspect: every stage of one extraction, run with the library's own
// functions in the same order as the export runs them, to show why a model
// gives the result it gives. Writes no report file.
#include <iostream>
#include <memory>

#include "analysis/inspect_json.h"
#include "analysis/inspect_report.h"
#include "tools/meshmark/batch_summary.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/group_colours.h"
#include "tools/meshmark/inspect_text.h"
#include "tools/meshmark/model_arguments.h"
#include "tools/meshmark/progress_bar.h"
#include "tools/meshmark/same_file.h"
#include "tools/meshmark/vote_chart.h"

namespace meshmark::cli {
namespace {

// An empty chart or groups means that picture was not asked for.
struct InspectOptions {
    std::vector<std::string> models;
    std::string chart;   // SVG of the vote shares, for one model
    std::string groups;  // PLY coloured by group, for one model
};

// The pictures asked for; the reasons of those that were not made.
std::vector<std::string> DrawPictures(const InspectReport& report, const InspectOptions& options) {
    std::vector<std::string> failures;
    // Null when extraction stopped before it had groups around a reference point; then there is
    // nothing to colour.
    const PointReading* kept = report.reading ? KeptPoint(*report.reading) : nullptr;
    std::string reason;
    // The writing is the last operand, so it runs only when there are groups to colour, and reason
    // is read only after it has failed.
    if (!options.groups.empty() && kept != nullptr && !report.reading->groupingFailed &&
        !WriteGroupColours(report.mesh, kept->groups, kept->codeWord, kept->point.pointId, options.groups, reason)) {
        failures.push_back("cannot write " + options.groups + ": " + reason);
    }
    // The chart is tried whatever became of the groups: one picture's failure does not keep the
    // other from being made.
    if (!options.chart.empty() && !WriteVoteChart(report, options.chart, reason)) {
        failures.push_back("cannot write " + options.chart + ": " + reason);
    }
    if (!options.groups.empty() && kept == nullptr) {
        failures.push_back("no groups to colour in " + options.groups + ": extraction stops before them");
    }
    return failures;
}

int RunInspect(const InspectOptions& options, const GlobalOptions& global) {
    ModelRules rules;
    rules.separatesMissing = true;
    const ModelList list = ListModels(options.models, global, "inspect", rules);
    if (list.usageError) return kExitUsage;
    const std::vector<std::string>& models = list.models;
    // Counted after folders have been expanded, so one folder holding two models is refused as
    // well. These argument checks all come before the first model is inspected.
    if ((!options.chart.empty() || !options.groups.empty()) && models.size() > 1) {
        ReportError(global, "inspect", "--chart and --groups draw one model; " +
                                           std::to_string(models.size()) + " were given", kExitUsage);
        return kExitUsage;
    }
    if (!options.chart.empty() && !IsChartName(options.chart)) {
        ReportError(global, "inspect",
                    "--chart writes SVG, so its name must end in .svg, not " + options.chart +
                        " (rsvg-convert chart.svg -o chart.png makes a PNG of it)",
                    kExitUsage);
        return kExitUsage;
    }
    // A picture replaces whatever stands at its path, so this must be settled before DrawPictures
    // runs.
    for (const std::string* picture : {&options.chart, &options.groups}) {
        if (!picture->empty() && SameFile(*picture, models[0])) {
            ReportError(global, "inspect", "the picture " + *picture + " would overwrite the model", kExitUsage,
                        models[0]);
            return kExitUsage;
        }
    }
    // Missing arguments were reported before any model: they come first.
    int status = list.missing > 0 ? kExitTooFewPoints : kExitOk;
    // Lives across the loop: PrintInspectText clears it once it has printed the note on reading
    // the groups, so a batch shows that note once.
    bool explain = true;
    ProgressBar progress(models.size(), !global.quiet);
    BatchSummary summary;
    summary.AddMissing(list.missing);
    summary.AddSkipped(list.skipped);
    for (std::size_t i = 0; i < models.size(); ++i) {
        const InspectReport report = InspectModel(models[i]);
        // The pictures are made before the report is printed, but their failures are held back and
        // reported after it, so that each follows the model it belongs to.
        const std::vector<std::string> failures = DrawPictures(report, options);
        progress.Clear();
        if (global.json) {
            std::cout << JsonLine(InspectJson(report)) << "\n";
        } else if (!global.quiet) {
            if (i > 0) std::cout << "\n";
            PrintInspectText(std::cout, report, explain);
        }
        std::cout.flush();
        int modelStatus = StatusOfResult(report.code);
        for (const std::string& failure : failures) {
            ReportError(global, "inspect", failure, kExitWriteFailed, models[i]);
            // A failed picture changes only the status of a positive model: with a rejected one
            // the status stays 1, though the reported error itself carries 8.
            if (modelStatus == kExitOk) modelStatus = kExitWriteFailed;
        }
        // The first status other than 0 is kept: after 0, 3 and 1 the program ends with 3.
        if (status == kExitOk) status = modelStatus;
        // A best reading under another corner order is what the summary counts here, in the
        // argument that extract fills from betterReading.
        summary.Add(report.code, report.marked, report.best.corners != CornerPermutation::AsIs);
        progress.Update(i + 1);
    }
    // The last Update may have left the bar on the terminal, and the summary must not land on it.
    progress.Clear();
    if ((summary.Models() > 1 || summary.Skipped() > 0) && !global.quiet && !global.json) {
        std::cout << "\n" << summary.Line() << "\n";
    }
    return status;
}

}  // namespace

void AddInspectCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto options = std::make_shared<InspectOptions>();
    CLI::App* command = app.add_subcommand(
        "inspect", "Show every stage of the extraction of each model: why it gives the result it gives.");
    command->footer("The exit status is the one `meshmark extract` gives for the models; 8 when a picture\n"
                    "cannot be written.");
    command->add_option("models", options->models,
                        "model files (OBJ, STL, PLY), or folders: the model files under them")
        ->required();
    command->add_option("--chart", options->chart,
                        "draw the groups' vote shares against the 0.6 line into this SVG file, named *.svg (one model)");
    command->add_option("--groups", options->groups,
                        "write the model into this PLY file with each group's faces coloured by its vote and "
                        "the reference point marked (one model)");
    // Runs while the arguments are parsed and only stores the work for later; the copied shared
    // pointer keeps the options alive after this function has returned.
    command->callback([&runner, &global, options] {
        runner = [&global, options] { return RunInspect(*options, global); };
    });
}

}  // namespace meshmark::cli
