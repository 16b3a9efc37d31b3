/*
 * Turns a command's arguments into the list of models it runs on. ListModels has
 * ExpandModelArguments sort each argument: not UTF-8, missing, a path taken as given, or a folder,
 * which WalkFolder searches while ReasonToSkip judges each file by its kind and name. The
 * expansion only collects and prints nothing; ListModels then reports what was left out and
 * decides whether the run is a usage error.
 */
#include "tools/meshmark/model_arguments.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "model/model_type.h"
#include "tools/meshmark/compressed_model.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/wide_path.h"

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;

const char* const kModelNames = "extraction reads names ending in OBJ/obj, STL/stl or PLY/ply";

std::string Lowered(std::string text) {
    // tolower is defined only for EOF and unsigned char values, and a byte of a UTF-8 name may be
    // negative as a plain char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The part after the name's last dot, when the dot is neither first nor last.
std::string ExtensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // "a.Ply" gives "Ply" and "a.tar.gz" gives "gz"; ".ply" and "a." both give the empty string.
    return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

// Walks one folder argument: the models and the skipped files under it, and
// its subfolders, without following links (a link to a folder could close a
// loop).
void WalkFolder(const fs::path& root, const ModelRules& rules, std::vector<std::string>& found,
                std::vector<SkippedFile>& skipped) {
    // A stack of folders still to read, in place of recursion. The order of visits does not
    // matter, since the caller sorts what is found.
    std::vector<fs::path> folders = {root};
    while (!folders.empty()) {
        const fs::path folder = folders.back();
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, error), end;
        if (error) {
            skipped.push_back({folder.u8string(), "the folder cannot be read: " + error.message()});
            continue;
        }
        for (; !error && it != end; it.increment(error)) {
            const fs::path path = it->path();
            std::error_code examined;
            const fs::file_status own = it->symlink_status(examined);
            // For a link, `own` is the link itself and `target` what it leads to; for the rest
            // both are the same, without a second lookup.
            const fs::file_status target = fs::is_symlink(own) ? it->status(examined) : own;
            std::string reason;
            // Looking up a link to nothing may set an error too, so not_found is left for the
            // branches below to name.
            if (examined && target.type() != fs::file_type::not_found) {
                reason = "cannot be examined: " + examined.message();
            } else if (fs::is_directory(own)) {
                folders.push_back(path);
                continue;
            } else if (fs::is_symlink(own) && target.type() == fs::file_type::not_found) {
                reason = "a link to nothing";
            } else if (fs::is_symlink(own) && fs::is_directory(target)) {
                reason = "a link to a folder: links to folders are not followed";
            } else {
                // A link to a file is judged by the link's own name but by the kind of its target.
                reason = ReasonToSkip(path.filename().u8string(), fs::is_regular_file(target), rules);
            }
            if (reason.empty()) {
                found.push_back(path.u8string());
            } else {
                skipped.push_back({path.u8string(), reason});
            }
        }
        // A listing that breaks off keeps the entries already gathered and adds this note.
        if (error) skipped.push_back({folder.u8string(), "the folder cannot be read to its end: " + error.message()});
    }
}

void ReportSkipped(const GlobalOptions& global, const std::string& command, const SkippedFile& file) {
    // The JSON record goes to stdout even when quiet is set; quiet silences only the text note on
    // stderr.
    if (global.json) {
        std::cout << JsonLine({{"path", file.path}, {"skipped", file.reason}}) << std::endl;
    } else if (!global.quiet) {
        std::cerr << "meshmark " << command << ": " << file.path << ": skipped: " << file.reason << "\n";
    }
}

}  // namespace

std::string ReasonToSkip(const std::string& utf8Name, bool regular, const ModelRules& rules) {
    // A FIFO or a device could block a reader for ever.
    if (!regular) return "not a regular file (a device, FIFO or socket)";
    if (ModelTypeOfPath(utf8Name) != ModelType::Unsupported) return "";
    // This comes before the extension is looked at: for "x.ply.gz" that would be only "gz", while
    // the name inside decides whether it is a model.
    if (IsCompressedName(utf8Name)) {
        const std::string inner = InnerName(utf8Name);
        if (ModelTypeOfPath(inner) == ModelType::Unsupported) {
            return "compressed, and the name inside, " + inner + ", is no model's: " + kModelNames;
        }
        return rules.readsCompressed ? "" : "compressed: this command does not unpack models (extract does)";
    }
    const std::string extension = ExtensionOf(utf8Name), lowered = Lowered(extension);
    if (extension.empty()) return std::string("no extension: ") + kModelNames;
    // ModelTypeOfPath has already refused the name, so only its case is wrong: "a.Ply" lowers to
    // "ply", and the advice is to rename it to .ply.
    if (lowered == "obj" || lowered == "stl" || lowered == "ply") {
        return "the name ends in '." + extension + "': " + kModelNames + ", case-sensitively (rename it to ." +
               lowered + ")";
    }
    for (const char* packed : {"zip", "bz2", "xz", "zst", "7z", "rar", "tgz", "tar"}) {
        if (lowered == packed) return "compressed or archived (." + extension + "): only .gz models are unpacked";
    }
    return std::string("not a model file name: ") + kModelNames;
}

ModelArguments ExpandModelArguments(const std::vector<std::string>& arguments, const ModelRules& rules) {
    ModelArguments expanded;
    for (const std::string& argument : arguments) {
        if (!WidePath(argument)) {
            expanded.notUtf8.push_back(argument);
            continue;
        }
        std::error_code error;
        const fs::file_status status = fs::status(fs::u8path(argument), error);
        // Nothing exists to examine, so `true` stands in for a regular file and the name alone
        // decides: a missing "parts" goes to `missing`, a missing "gone.ply" on to the models.
        if (status.type() == fs::file_type::not_found && rules.separatesMissing &&
            !ReasonToSkip(argument, true, rules).empty()) {
            expanded.missing.push_back(argument);
            continue;
        }
        // A path given outright is not filtered by name, unlike the files a folder holds.
        if (!fs::is_directory(status)) {
            expanded.models.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        std::vector<SkippedFile> skipped;
        WalkFolder(fs::u8path(argument), rules, found, skipped);
        if (found.empty()) expanded.emptyFolders.push_back(argument);
        // Directory order is unspecified, so each folder's files are sorted on their own, which
        // keeps the order of the arguments. A file named twice stays in the list twice.
        std::sort(found.begin(), found.end());
        std::sort(skipped.begin(), skipped.end(),
                  [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
        expanded.models.insert(expanded.models.end(), found.begin(), found.end());
        expanded.skipped.insert(expanded.skipped.end(), skipped.begin(), skipped.end());
    }
    return expanded;
}

ModelList ListModels(const std::vector<std::string>& arguments, const GlobalOptions& global,
                     const std::string& command, const ModelRules& rules) {
    const ModelArguments expanded = ExpandModelArguments(arguments, rules);
    ModelList list;
    for (const std::string& path : expanded.notUtf8) {
        ReportError(global, command, "the name is not UTF-8 text, so it names no file the library can open",
                    kExitUsage, path);
    }
    // One such argument ends the run before the other findings are reported.
    if (!expanded.notUtf8.empty()) {
        list.usageError = true;
        return list;
    }
    for (const SkippedFile& file : expanded.skipped) ReportSkipped(global, command, file);
    for (const std::string& path : expanded.missing) {
        ReportError(global, command, "no such file or folder", kExitTooFewPoints, path);
    }
    // Beside other models an empty folder is a note; alone it is the error that ends the run.
    const bool nothingElse = expanded.models.empty() && expanded.missing.empty();
    for (const std::string& folder : expanded.emptyFolders) {
        if (!global.quiet || nothingElse) {
            ReportError(global, command, "the folder holds no model files", kExitUsage, folder);
        }
    }
    // Each argument that gets this far has added to the models, the missing or the empty folders,
    // so this is reached only when `arguments` is empty.
    if (nothingElse && expanded.emptyFolders.empty()) {
        ReportError(global, command, "no model files found", kExitUsage);
    }
    list.models = expanded.models;
    list.skipped = expanded.skipped.size();
    list.missing = expanded.missing.size();
    // With only missing arguments this stays false although `models` is empty; the caller has to
    // look at `missing` as well.
    list.usageError = nothingElse;
    return list;
}

}  // namespace meshmark::cli
