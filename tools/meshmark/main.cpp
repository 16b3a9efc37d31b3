// meshmark: reads, explains and embeds the watermark of triangle meshes.
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/meshmark/command.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/os.h"

int main(int argc, char** argv) {
    using namespace meshmark::cli;
    CLI::App app{"Reads, explains and embeds the 96-bit watermark of triangle meshes (OBJ, STL, PLY).",
                 "meshmark"};
    app.set_version_flag("--version", "meshmark " MESHMARK_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // the global options may also follow the subcommand

    GlobalOptions global;
    app.add_flag("-q,--quiet", global.quiet, "print no results and no progress; errors only");
    app.add_flag("--json", global.json, "print results as JSON");

    Runner runner;
    AddExtractCommand(app, global, runner);
    AddInspectCommand(app, global, runner);
    AddEmbedCommand(app, global, runner);
    AddExtractWorkerCommand(app, runner);

    try {
        const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
        app.exit(error, std::cerr, std::cerr);
        return kExitUsage;
    } catch (const std::runtime_error& error) {  // an argument that is not text
        std::cerr << "meshmark: " << error.what() << "\n";
        return kExitUsage;
    }
    if (global.quiet && global.json) {
        std::cerr << "meshmark: -q and --json exclude each other\n";
        return kExitUsage;
    }
    try {
        return runner();
    } catch (const std::exception& error) {
        std::cerr << "meshmark: " << error.what() << "\n";
        return kExitInternal;
    }
}
