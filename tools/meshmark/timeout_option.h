// --timeout SECONDS, as every command that reads models in children takes it.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace meshmark::cli {

// A number of seconds above 0 and finite (CLI11's PositiveNumber lets "nan",
// no limit at all, and "inf" through).
CLI::Option* AddTimeoutOption(CLI::App& command, std::optional<double>& seconds, const std::string& description);

}  // namespace meshmark::cli
