/*
 * Writes bytes to a hidden temporary name and moves them onto the target on request. The
 * constructor only chooses the name; Write creates the file, Commit renames it, and the destructor
 * deletes it unless Commit succeeded. Whatever check the caller wants belongs between Write and
 * Commit.
 */
#include "tools/embed/pending_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "tools/embed/obj_writer.h"

namespace meshmark {
namespace {

namespace fs = std::filesystem;

// Two runs beside the same target must not share a temporary name.
std::string Unique() {
    // The counter separates files of one process, across threads too; the random number separates
    // processes.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return std::to_string(random()) + "-" + std::to_string(counter++);
}

}  // namespace

PendingFile::PendingFile(const std::string& target, const std::string& ending) : target_(target) {
    const fs::path path = fs::u8path(target);
    const std::string name = path.filename().u8string();
    // For "out/a.ply" this gives ".ply"; a target shorter than three bytes is used whole.
    const std::string type = "." + (target.size() >= 3 ? target.substr(target.size() - 3) : target);
    path_ = (path.parent_path() / fs::u8path("." + name + ".meshmark-" + Unique() + (ending.empty() ? type : ending)))
                .u8string();
}

PendingFile::~PendingFile() {
    if (committed_) return;
    // The error_code form keeps the destructor from throwing.
    std::error_code ignored;
    fs::remove(fs::u8path(path_), ignored);
}

bool PendingFile::Write(const std::string& bytes, std::string& reason) {
    errno = 0;
    std::FILE* out = CreateBinaryFile(path_);
    if (out == nullptr) {
        reason = errno != 0 ? std::strerror(errno) : "it cannot be created";
        return false;
    }
    // Flushing here brings a late write error out while errno can still be saved, before fclose
    // may change it.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    const int error = errno;
    const bool closed = std::fclose(out) == 0;
    if (written && closed) return true;
    reason = error != 0 ? std::strerror(error) : "the write did not complete";
    return false;
}

bool PendingFile::Commit(std::string& reason) {
    std::error_code error;
    // A file that is replaced keeps its permissions.
    const fs::file_status replaced = fs::status(fs::u8path(target_), error);
    if (!error && fs::is_regular_file(replaced)) fs::permissions(fs::u8path(path_), replaced.permissions(), error);
    // Failing to copy permissions does not stop the rename.
    error.clear();
    fs::rename(fs::u8path(path_), fs::u8path(target_), error);
    if (error) {
        reason = error.message();
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace meshmark
