// Failures that are not a model's result (bad arguments, nothing to do, an
// internal error), shown as the rest of the output is: text on stderr, or
// with --json one object on stdout, so that a script reads every outcome.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/meshmark/command.h"

namespace meshmark::cli {

// {"path": …, "error": …, "status": …} on stdout with --json (path null when
// the failure concerns no one file), "meshmark[ COMMAND]: [PATH: ]TEXT" on
// stderr otherwise.
void ReportError(const GlobalOptions& global, const std::string& command, const std::string& text, int status,
                 const std::optional<std::string>& path = std::nullopt);

// One object as one line, bytes that are not UTF-8 replaced.
std::string JsonLine(const nlohmann::ordered_json& object);

}  // namespace meshmark::cli
