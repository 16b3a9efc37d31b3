/*
 * Ties the --registry option to the registry library: one function declares it, one resolves its
 * value to a location, and two turn a RegistryError into a report and exit status.
 */
#include "tools/meshmark/registry_access.h"

#include "registry/location.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"

namespace meshmark::cli {

CLI::Option* AddRegistryOption(CLI::App& command, std::string& location) {
    // CLI11 keeps a reference to location and writes it during parsing, so the string must live
    // until then.
    return command.add_option("--registry", location,
                              std::string("the registry: a SQLite file, or a postgresql:// URL (default: $") +
                                  registry::kRegistryVariable + ", else " +
#ifdef _WIN32
                                  "%LOCALAPPDATA%\\meshmark\\registry.sqlite)"
#else
                                  "$XDG_DATA_HOME/meshmark/registry.sqlite)"
#endif
    );
}

std::string ChosenRegistry(const std::string& option) {
    // An empty string means the option was not given, and nullopt leaves the choice to
    // RegistryLocation.
    return registry::RegistryLocation(option.empty() ? std::nullopt : std::optional<std::string>(option));
}

int StatusOfRegistryError(const registry::RegistryError& error) {
    return error.problem() == registry::Problem::NotFound ? kExitNoSuchCopy : kExitRegistry;
}

int ReportRegistryError(const GlobalOptions& global, const std::string& command, const registry::RegistryError& error) {
    const int status = StatusOfRegistryError(error);
    ReportError(global, command, error.detail(), status, error.registry());
    return status;
}

}  // namespace meshmark::cli
