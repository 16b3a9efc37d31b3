// Test files live in folders of their own, made fresh under the system's
// temporary folder and removed afterwards: the tests of two checkouts may run
// side by side on one machine.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace meshmark::testing {

// A new, empty folder, removed with everything in it when this goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& label = "test") {
        std::random_device random;
        for (;;) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, "-%08x%08x", random(), random());
            path_ = std::filesystem::path(::testing::TempDir()) / ("meshmark-" + label + suffix);
            if (std::filesystem::create_directories(path_)) break;  // false: taken, draw again
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// One such folder for the whole test program, removed when it ends.
inline const std::filesystem::path& ProgramFolder() {
    static const TemporaryFolder folder("files");
    return folder.path();
}

// A fresh working directory for one test, entered for the test's lifetime:
// the library writes its report files into the current directory.
class WorkDir {
public:
    WorkDir() : previous_(std::filesystem::current_path()), folder_(TestName()) {
        std::filesystem::current_path(folder_.path());
    }
    ~WorkDir() { std::filesystem::current_path(previous_); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    static std::string TestName() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->test_suite_name()) + "." + info->name();
    }

    std::filesystem::path previous_;
    TemporaryFolder folder_;  // after previous_: left before it is removed
};

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The bytes of text-mode lines as the platform writes them.
inline std::string Lines(std::initializer_list<std::string> lines) {
#ifdef _WIN32
    const char* end = "\r\n";
#else
    const char* end = "\n";
#endif
    std::string bytes;
    for (const std::string& line : lines) bytes += line + end;
    return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace meshmark::testing
