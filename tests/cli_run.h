// Running the meshmark program as a user runs it, for the tests of the command.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "tools/meshmark/os.h"
#include "work_dir.h"

namespace meshmark::testing {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The program run in the current directory with exactly these arguments (no
// shell between), as the program starts its own extractions.
inline Outcome Meshmark(const std::vector<std::string>& arguments) {
    meshmark::cli::ChildCommand command;
    command.program = std::filesystem::u8path(MESHMARK_TEST_PROGRAM);
    command.arguments = arguments;
    command.directory = std::filesystem::current_path();
    command.output = "cli-out.txt";
    command.errors = "cli-err.txt";
    meshmark::cli::Children children;
    if (const std::optional<std::string> error = children.Start(0, command)) {
        ADD_FAILURE() << "cannot run meshmark: " << *error;
        return {-1, "", ""};
    }
    const meshmark::cli::ChildEnd end = children.WaitAny().second;
    Outcome run{end.status.value_or(-1), ReadBytes("cli-out.txt"), ReadBytes("cli-err.txt")};
    std::filesystem::remove("cli-out.txt");
    std::filesystem::remove("cli-err.txt");
    return run;
}

inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    }
    return lines;
}

// A model carrying `coded`, made with the library (quicker than the program).
inline void WriteMarked(const std::string& path, const std::string& coded) {
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, coded, reason)) << reason;
    ASSERT_TRUE(meshmark::WriteMesh(mesh, path, meshmark::MeshFormat::PlyBinary));
}

}  // namespace meshmark::testing
