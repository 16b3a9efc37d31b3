// What every subcommand shares: the global options and the way it plugs into
// the program's parser.
#pragma once

#include <functional>
#include <string>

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

}  // namespace meshmark::cli
