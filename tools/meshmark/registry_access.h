// What every subcommand that uses the registry shares: the --registry
// option, and its failures reported as the command reports failures.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "registry/registry_error.h"
#include "tools/meshmark/command.h"

namespace meshmark::cli {

// --registry PATH|URL on `command`; `location` stays empty when it is not
// given, and then $MESHMARK_REGISTRY or the per-user file is used.
CLI::Option* AddRegistryOption(CLI::App& command, std::string& location);

// The registry to open for the option's value (registry::RegistryLocation).
std::string ChosenRegistry(const std::string& option);

// The exit status for a registry that cannot be used: kExitNoSuchCopy for
// a copy that is not there, kExitRegistry otherwise.
int StatusOfRegistryError(const registry::RegistryError& error);

// Reports the error as ReportError does, naming the registry as the path
// (never with its password), and returns its exit status.
int ReportRegistryError(const GlobalOptions& global, const std::string& command, const registry::RegistryError& error);

}  // namespace meshmark::cli
