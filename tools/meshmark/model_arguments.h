// The models named on a command line: files as given, folders as the model
// files under them.
#pragma once

#include <string>
#include <vector>

#include "tools/meshmark/command.h"

namespace meshmark::cli {

struct ModelArguments {
    std::vector<std::string> models;        // in argument order, each folder's files in name order
    std::vector<std::string> emptyFolders;  // folders under which no name is one extraction reads
    std::vector<std::string> notUtf8;       // arguments that are no UTF-8 text, so name no file the library can open
};

// A folder stands for the files under it whose names extraction reads, in
// name order. Paths are UTF-8 throughout: on Windows a std::filesystem path
// made from a narrow string would be read in the ANSI code page.
ModelArguments ExpandModelArguments(const std::vector<std::string>& arguments);

// The models to run `command` on. Reports the folders without models, and
// the arguments that are not UTF-8 text, in which case it returns none; an
// empty list is a usage error.
std::vector<std::string> ModelsToRun(const std::vector<std::string>& arguments, const GlobalOptions& global,
                                     const std::string& command);

}  // namespace meshmark::cli
