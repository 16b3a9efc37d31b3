/*
 * Sends one failure to a single stream chosen by global.json; the JSON branch formats through
 * JsonLine and returns before the stderr text is built.
 */
#include "tools/meshmark/error_report.h"

#include <iostream>

namespace meshmark::cli {

void ReportError(const GlobalOptions& global, const std::string& command, const std::string& text, int status,
                 const std::optional<std::string>& path) {
    if (global.json) {
        const nlohmann::ordered_json object = {
            {"path", path ? nlohmann::ordered_json(*path) : nlohmann::ordered_json()}, {"error", text}, {"status", status}};
        std::cout << JsonLine(object) << std::endl;
        return;
    }
    std::cerr << "meshmark" << (command.empty() ? "" : " " + command) << ": " << (path ? *path + ": " : "") << text
              << "\n";
}

std::string JsonLine(const nlohmann::ordered_json& object) {
    // Indent -1 keeps everything on one line; under the library's default strict handler, a path
    // with invalid UTF-8 would throw here.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace meshmark::cli
