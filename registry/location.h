// Where the registry is: a SQLite file (the default, one per user) or a
// PostgreSQL database named by a postgresql:// URL.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace meshmark::registry {

// The environment variable that names the registry when no option does.
constexpr const char* kRegistryVariable = "MESHMARK_REGISTRY";

// A variable's value, or none when it is unset.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
// The process's own environment (on Windows read as UTF-16 and returned as UTF-8).
std::optional<std::string> ProcessEnvironment(const std::string& name);

// The registry to use: `option` when given (the command's --registry), else
// $MESHMARK_REGISTRY when set and not empty, else the per-user default file.
// Throws RegistryError (Invalid) when there is no per-user folder to put it in.
std::string RegistryLocation(const std::optional<std::string>& option,
                             const Environment& environment = ProcessEnvironment);

// The per-user default: $XDG_DATA_HOME/meshmark/registry.sqlite (when
// absolute, else ~/.local/share/...), or %LOCALAPPDATA%\meshmark\registry.sqlite
// on Windows; none when neither variable gives a folder.
std::optional<std::string> DefaultRegistryPath(const Environment& environment = ProcessEnvironment);

// Whether the location is a PostgreSQL URL (postgresql:// or postgres://).
bool IsPostgresLocation(const std::string& location);

// The location as errors and listings show it: a URL without its password
// (neither user:password@ nor a password= parameter); a path as it is.
std::string DisplayName(const std::string& location);

}  // namespace meshmark::registry
