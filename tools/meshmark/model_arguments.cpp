/*
 * Turns command-line arguments into the list of models to run and reports those that yield none.
 * Expansion only sorts arguments into three lists; the reporting step then decides which of them
 * are errors and whether anything runs. Duplicates are kept, so a file named twice is run twice.
 */
#include "tools/meshmark/model_arguments.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "model/model_type.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/wide_path.h"

namespace meshmark::cli {

ModelArguments ExpandModelArguments(const std::vector<std::string>& arguments) {
    namespace fs = std::filesystem;
    ModelArguments expanded;
    for (const std::string& argument : arguments) {
        if (!WidePath(argument)) {
            expanded.notUtf8.push_back(argument);
            continue;
        }
        std::error_code error;
        // A path that does not exist is no directory either, so it passes as a model and its
        // absence is left to the later loading.
        if (!fs::is_directory(fs::u8path(argument), error)) {
            expanded.models.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        for (fs::recursive_directory_iterator it(fs::u8path(argument), error), end; !error && it != end;
             it.increment(error)) {
            const std::string path = it->path().u8string();
            if (it->is_regular_file(error) && ModelTypeOfPath(path) != ModelType::Unsupported) found.push_back(path);
        }
        if (found.empty()) expanded.emptyFolders.push_back(argument);
        // Directory iteration has no specified order. Only this folder's files are sorted, which
        // keeps the order of the arguments.
        std::sort(found.begin(), found.end());
        expanded.models.insert(expanded.models.end(), found.begin(), found.end());
    }
    return expanded;
}

std::vector<std::string> ModelsToRun(const std::vector<std::string>& arguments, const GlobalOptions& global,
                                     const std::string& command) {
    const ModelArguments expanded = ExpandModelArguments(arguments);
    for (const std::string& path : expanded.notUtf8) {
        ReportError(global, command, "the name is not UTF-8 text, so it names no file the library can open",
                    kExitUsage, path);
    }
    // One such argument stops the whole run, even beside good models.
    if (!expanded.notUtf8.empty()) return {};
    // Beside other models an empty folder is a note; alone it is the error that ends the run.
    const bool onlyEmptyFolders = expanded.models.empty();
    for (const std::string& folder : expanded.emptyFolders) {
        if (!global.quiet || onlyEmptyFolders) {
            ReportError(global, command, "the folder holds no model files", kExitUsage, folder);
        }
    }
    // Reached with both lists empty only when there were no arguments, as each folder without
    // models was reported above.
    if (expanded.models.empty() && expanded.emptyFolders.empty()) {
        ReportError(global, command, "no model files found", kExitUsage);
    }
    return expanded.models;
}

}  // namespace meshmark::cli
