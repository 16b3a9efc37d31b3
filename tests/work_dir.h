// A fresh working directory for one test, entered for the test's lifetime:
// the library writes its report files into the current directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace meshmark::testing {

// Its name is the test's with a random suffix, so that two checkouts, or
// two runs of one, can test side by side; it is removed afterwards.
class WorkDir {
public:
    WorkDir() : previous_(std::filesystem::current_path()) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-";
        std::random_device random;
        std::mt19937_64 suffix(random() ^ static_cast<std::uint64_t>(
                                              std::chrono::steady_clock::now().time_since_epoch().count()));
        do {
            path_ = std::filesystem::path(::testing::TempDir()) / "meshmark" / (name + std::to_string(suffix()));
        } while (!std::filesystem::create_directories(path_));
        std::filesystem::current_path(path_);
    }
    ~WorkDir() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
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
