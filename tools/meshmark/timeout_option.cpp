/*
 * Adds a --timeout option to a command and checks its text before CLI11 converts it.
 */
#include "tools/meshmark/timeout_option.h"

#include <cmath>
#include <cstdlib>

namespace meshmark::cli {

CLI::Option* AddTimeoutOption(CLI::App& command, std::optional<double>& seconds, const std::string& description) {
    const CLI::Validator finiteSeconds(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // Text without a number leaves `end` at the start, and a tail leaves it short: "5" and
            // "1e3" pass, "5s" and "0" do not.
            const bool valid = end != text.c_str() && *end == '\0' && std::isfinite(value) && value > 0;
            return valid ? std::string() : "the timeout must be a number of seconds above 0, not " + text;
        },
        "SECONDS");
    return command.add_option("--timeout", seconds, description)->check(finiteSeconds);
}

}  // namespace meshmark::cli
