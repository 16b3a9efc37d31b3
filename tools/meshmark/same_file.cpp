/*
 * Compares two UTF-8 paths, first through the file system and then, when that finds no match, by
 * their normalised absolute spelling.
 */
#include "tools/meshmark/same_file.h"

#include <filesystem>
#include <system_error>

namespace meshmark::cli {

bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::equivalent(fs::u8path(a), fs::u8path(b), error)) return true;
    return fs::absolute(fs::u8path(a), error).lexically_normal() == fs::absolute(fs::u8path(b), error).lexically_normal();
}

}  // namespace meshmark::cli
