// Each input written to a file for the readers, which take only file names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace meshmark::fuzzing {

// Writes the input to this process's own file (parallel fuzzing jobs must not
// share one) and returns its path.
inline const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const char* suffix) {
    static const std::string path = [suffix] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr ? folder : "/tmp") + "/meshmark-fuzz-" + std::to_string(getpid()) +
               suffix;
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

}  // namespace meshmark::fuzzing
