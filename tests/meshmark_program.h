// Running the meshmark program in the current directory with exactly these
// arguments (no shell between), as the program starts its own extractions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/meshmark/os.h"
#include "work_dir.h"

namespace meshmark::testing {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// MESHMARK_TEST_PROGRAM names the program; its output is read and removed.
inline Outcome Meshmark(const std::vector<std::string>& arguments) {
    namespace fs = std::filesystem;
    meshmark::cli::ChildCommand command;
    command.program = fs::u8path(MESHMARK_TEST_PROGRAM);
    command.arguments = arguments;
    command.directory = fs::current_path();
    command.output = "cli-out.txt";
    command.errors = "cli-err.txt";
    meshmark::cli::Children children;
    if (const std::optional<std::string> error = children.Start(0, command)) {
        ADD_FAILURE() << "cannot run meshmark: " << *error;
        return {-1, "", ""};
    }
    const meshmark::cli::ChildEnd end = children.WaitAny().second;
    Outcome run{end.status.value_or(-1), ReadBytes("cli-out.txt"), ReadBytes("cli-err.txt")};
    fs::remove("cli-out.txt");
    fs::remove("cli-err.txt");
    return run;
}

}  // namespace meshmark::testing
