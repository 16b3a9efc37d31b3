// What every subcommand shares: the global options and the way it plugs into
// the program's parser.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace meshmark::cli {

struct GlobalOptions {
    bool quiet = false;  // nothing on stdout, no progress or notes on stderr
    bool json = false;   // results as JSON on stdout
};

// Set by the subcommand that was parsed; returns the exit status.
using Runner = std::function<int()>;

void AddExtractCommand(CLI::App& app, const GlobalOptions& global, Runner& runner);
void AddExtractWorkerCommand(CLI::App& app, Runner& runner);
void AddInspectCommand(CLI::App& app, const GlobalOptions& global, Runner& runner);
void AddEmbedCommand(CLI::App& app, const GlobalOptions& global, Runner& runner);
// Built where the registry is (MESHMARK_WITH_REGISTRY).
void AddRegistryCommand(CLI::App& app, const GlobalOptions& global, Runner& runner);
void AddServeCommand(CLI::App& app, Runner& runner);
void AddTraceCommand(CLI::App& app, const GlobalOptions& global, Runner& runner);
void AddTraceWorkerCommand(CLI::App& app, Runner& runner);

// The internal subcommand `name MODEL RESULT-FILE SCRATCH-FOLDER`, not listed
// in the help, that a batch's child runs for one model.
using WorkerRun = int (*)(const std::string& model, const std::string& resultFile, const std::string& scratch);
inline void AddWorkerCommand(CLI::App& app, Runner& runner, const std::string& name, const std::string& description,
                             WorkerRun run) {
    auto arguments = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand(name, description);
    command->group("");  // internal: not listed in the help
    command->add_option("arguments", *arguments, "MODEL RESULT-FILE SCRATCH-FOLDER")->expected(3)->required();
    command->callback([&runner, arguments, run] {
        runner = [arguments, run] { return run((*arguments)[0], (*arguments)[1], (*arguments)[2]); };
    });
}

}  // namespace meshmark::cli
