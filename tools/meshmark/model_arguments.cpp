#include "tools/meshmark/model_arguments.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "model/model_type.h"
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
        std::sort(found.begin(), found.end());
        expanded.models.insert(expanded.models.end(), found.begin(), found.end());
    }
    return expanded;
}

}  // namespace meshmark::cli
