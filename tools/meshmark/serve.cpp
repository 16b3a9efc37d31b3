// meshmark serve: the web page for checking models. The server is the Python
// package's (python/meshmark/serve/); this subcommand hands over to it, with
// the package found where this program's tree keeps it and with this very
// program as the command the server reads models with.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/meshmark/command.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/os.h"

namespace meshmark::cli {
namespace {

#ifdef _WIN32
const char* const kPython = "python";
const char kPathSeparator = ';';
#else
const char* const kPython = "python3";
const char kPathSeparator = ':';
#endif

// The folder that holds the package `meshmark`: in an installed tree at its
// place relative to the program, in a build tree the source tree's.
std::filesystem::path PackageFolder(const std::filesystem::path& self) {
    const std::filesystem::path installed =
        (self.parent_path() / std::filesystem::u8path(MESHMARK_PYTHON_FROM_PROGRAM)).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(installed / "meshmark" / "serve" / "__init__.py", error)) return installed;
    return std::filesystem::u8path(MESHMARK_SOURCE_PYTHON);
}

int RunServe(const std::vector<std::string>& arguments) {
    try {
        const std::filesystem::path self = SelfExecutable();
        std::string path = PackageFolder(self).u8string();
        if (const char* before = std::getenv("PYTHONPATH"); before != nullptr && *before != '\0') {
            path += kPathSeparator + std::string(before);
        }
        SetEnvironment("PYTHONPATH", path);
        const char* chosen = std::getenv("MESHMARK_PYTHON");
        const std::string python = chosen != nullptr && *chosen != '\0' ? chosen : kPython;
        // --program first: one the caller gives after it is the one that counts.
        std::vector<std::string> server = {"-m", "meshmark", "serve", "--program", self.u8string()};
        server.insert(server.end(), arguments.begin(), arguments.end());
        return RunInPlace(python, server);
    } catch (const std::system_error& error) {
        std::cerr << "meshmark serve: " << error.what()
                  << " (the server runs on Python 3; MESHMARK_PYTHON names the interpreter)\n";
        return kExitInternal;
    }
}

}  // namespace

void AddServeCommand(CLI::App& app, Runner& runner) {
    CLI::App* command = app.add_subcommand(
        "serve", "Start a web page for checking models on this machine (meshmark serve --help for its options).");
    // Every argument, --help and the global options too, is the server's to parse.
    command->prefix_command();
    command->set_help_flag();
    command->fallthrough(false);
    command->callback([&runner, command] {
        runner = [arguments = command->remaining()] { return RunServe(arguments); };
    });
}

}  // namespace meshmark::cli
