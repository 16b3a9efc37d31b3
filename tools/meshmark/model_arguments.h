// The models named on a command line: files as given, folders as the model
// files under them, and every file a folder holds that is no model, with why.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/meshmark/command.h"

namespace meshmark::cli {

struct SkippedFile {
    std::string path;
    std::string reason;  // "the name ends in '.Ply': …", "no extension", "not a regular file …"
};

struct ModelArguments {
    std::vector<std::string> models;        // in argument order, each folder's files in name order
    std::vector<std::string> emptyFolders;  // folders under which no name is one extraction reads
    std::vector<std::string> notUtf8;       // arguments that are no UTF-8 text, so name no file the library can open
    std::vector<std::string> missing;       // arguments that name nothing and no model either (a mistyped folder)
    std::vector<SkippedFile> skipped;       // what folders hold besides models, in name order
};

// How a command takes what it is given.
struct ModelRules {
    bool readsCompressed = false;  // `x.ply.gz` is a model (extract unpacks it)
    // A missing argument whose name is no model's goes into `missing` rather
    // than on to the reader, which would call it an unsupported type.
    bool separatesMissing = false;
};

// A folder stands for the files under it whose names extraction reads, in
// name order; links to folders are not followed. Paths are UTF-8 throughout:
// on Windows a std::filesystem path made from a narrow string would be read
// in the ANSI code page.
ModelArguments ExpandModelArguments(const std::vector<std::string>& arguments, const ModelRules& rules = {});

// Why a folder's file is no model, or empty when it is one; `regular` says
// whether it is a regular file (links followed).
std::string ReasonToSkip(const std::string& utf8Name, bool regular, const ModelRules& rules);

struct ModelList {
    std::vector<std::string> models;
    std::size_t skipped = 0;  // files passed over, each reported
    std::size_t missing = 0;  // arguments that name nothing, each reported with kExitTooFewPoints
    // Set when nothing can run: the usage error to exit with, already reported.
    bool usageError = false;
};

// The models to run `command` on, with every skipped file, missing argument,
// folder without models and argument that is not UTF-8 text reported
// (skipped files and lone empty folders as notes, which -q silences).
ModelList ListModels(const std::vector<std::string>& arguments, const GlobalOptions& global,
                     const std::string& command, const ModelRules& rules);

}  // namespace meshmark::cli
