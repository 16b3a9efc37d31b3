// meshmark: reads, explains and embeds the watermark of triangle meshes.
#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/meshmark/command.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/os.h"

namespace {

using namespace meshmark::cli;


// CLI11's words for a parse error, or plainer ones where they would puzzle a
// newcomer; empty when CLI11 prints the help or the version.
std::string UsageMessage(CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& arguments) {
#ifdef MESHMARK_WITH_REGISTRY
    // The same list in two forms, for "the subcommands are ..." and "give a subcommand: ...".
    const std::string subcommands = "extract, inspect, embed, serve, trace and registry",
                      oneOf = "extract, inspect, embed, serve, trace or registry";
#else
    const std::string subcommands = "extract, inspect, embed and serve", oneOf = "extract, inspect, embed or serve";
#endif
    // The command as deep as it was parsed: "registry show".
    std::string command;
    // Follows the parsed subcommands down and joins their names: "registry" first, then "registry
    // show". It stays empty when no subcommand was recognised.
    for (const CLI::App* level = &app; !level->get_subcommands().empty();) {
        level = level->get_subcommands().front();
        command += (command.empty() ? "" : " ") + level->get_name();
    }
    const bool required = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
    if (command.empty()) {
        // The search skips the program's name. The global options are flags without values, so the
        // first bare word can only be meant as a subcommand: `meshmark --json foo` reports 'foo'.
        const auto unknown = std::find_if(arguments.begin() + 1, arguments.end(),
                                          [](const std::string& a) { return !a.empty() && a[0] != '-'; });
        if (unknown != arguments.end()) {
            return "unknown subcommand '" + *unknown + "': the subcommands are " + subcommands + " (meshmark --help)";
        }
        if (required) return "give a subcommand: " + oneOf + " (meshmark --help)";
    } else if (command == "registry" && required) {
        return "registry: give list, show ID or export --format csv|jsonl (meshmark registry --help)";
    } else if (command == "registry show" && required) {
        return "registry show: give the id of a copy, as registry list shows it (meshmark registry show --help)";
    } else if (command.rfind("registry", 0) != 0 && command != "embed" && required) {
        // `embed` and the remaining registry commands are left out, as this wording would not fit
        // them; they get CLI11's own message below.
        return command + ": give one or more model files or folders (meshmark " + command + " --help)";
    }
    return (command.empty() ? "" : command + ": ") + std::string(error.what()) +
           (command.empty() ? " (meshmark --help)" : " (meshmark " + command + " --help)");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Reads, explains and embeds the 96-bit watermark of triangle meshes (OBJ, STL, PLY).",
                 "meshmark"};
    app.set_version_flag("--version", "meshmark " MESHMARK_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // the global options may also follow the subcommand

    // The flags are bound to this object and filled by the parse, so it must live until the runner
    // has finished.
    GlobalOptions global;
    app.add_flag("-q,--quiet", global.quiet, "print no results and no progress; errors only");
    app.add_flag("--json", global.json, "print results, and failures, as JSON: one object per model and line");

    // Handed to the functions that add the subcommands, and called once, after the parse has
    // succeeded and the flags are checked.
    Runner runner;
    AddExtractCommand(app, global, runner);
    AddInspectCommand(app, global, runner);
    AddEmbedCommand(app, global, runner);
#ifdef MESHMARK_WITH_REGISTRY
    AddTraceCommand(app, global, runner);
    AddRegistryCommand(app, global, runner);
    AddTraceWorkerCommand(app, runner);
#endif
    AddServeCommand(app, runner);
    // The batch starts its workers under the name "extract-worker", so the subcommand added here
    // must go by that name.
    AddExtractWorkerCommand(app, runner);

    std::vector<std::string> arguments;
    try {
        arguments = Utf8Arguments(argc, argv);
    } catch (const std::runtime_error& error) {  // an argument that is not text
        std::cerr << "meshmark: " << error.what() << "\n";
        return kExitUsage;
    }
    // A usage error is reported in JSON too when --json was asked for, even
    // if the parser never got as far as that flag.
    GlobalOptions errors;
    // Looks at the raw arguments, because a failed parse may leave `global` half filled. With a
    // quiet flag present as well, the error is plain text, as for the excluded pair below.
    errors.json = std::count(arguments.begin(), arguments.end(), "--json") > 0 &&
                  std::count_if(arguments.begin(), arguments.end(),
                                [](const std::string& a) { return a == "-q" || a == "--quiet"; }) == 0;
    try {
        // These pointers borrow from `arguments`, which must stay unchanged until the parse is
        // over.
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version, with a success code; exit() prints the text
        // and returns the status.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
        ReportError(errors, "", UsageMessage(app, error, arguments), kExitUsage);
        return kExitUsage;
    }
    // Tested before the runner starts, so no command has to decide between the two.
    if (global.quiet && global.json) {
        std::cerr << "meshmark: -q and --json exclude each other\n";
        return kExitUsage;
    }
    try {
        // What a command throws ends here as an internal failure, reported in the form the parsed
        // options ask for.
        return runner();
    } catch (const std::exception& error) {
        ReportError(global, "", std::string("internal failure: ") + error.what(), kExitInternal);
        return kExitInternal;
    }
}
