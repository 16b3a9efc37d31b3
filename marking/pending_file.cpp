#include "marking/pending_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "marking/obj_writer.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace meshmark {
namespace {

namespace fs = std::filesystem;

const char kMarker[] = ".meshmark-";
constexpr std::size_t kUniqueDigits = 16;

// --- What the names need of the operating system. ---------------------------

#ifdef _WIN32
std::uint64_t ProcessId() { return ::GetCurrentProcessId(); }

std::string RawHostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    return ::GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

bool ProcessRuns(std::uint64_t pid) {
    if (pid > 0xFFFFFFFFu) return false;
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // A process that exists but may not be opened still runs.
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    const bool runs = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return runs;
}
#else
std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

std::string RawHostName() {
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

bool ProcessRuns(std::uint64_t pid) {
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;  // EPERM: it runs, as another user
}
#endif

// The host's name in letters, digits and '_' only, so that the name's '-'
// separators stay unambiguous; a file system may be shared by several hosts,
// each with its own processes.
const std::string& HostName() {
    static const std::string host = [] {
        std::string name = RawHostName().substr(0, 64);
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name.empty() ? std::string("_") : name;
    }();
    return host;
}

std::string Unique() {
    static std::atomic<std::uint32_t> counter{0};
    std::random_device random;
    const std::uint64_t value = (std::uint64_t(random()) << 32) | (random() + counter++);
    char text[kUniqueDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Reads the decimal number at `at`; false unless there is one.
bool ReadNumber(const std::string& text, std::size_t& at, std::uint64_t& value) {
    const std::size_t begin = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - begin < 19) {
        value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    }
    return at > begin;
}

// Removes the pending files of dead processes of this host beside `target`.
// One pass over the folder.
void RemoveStalePendingFiles(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string targetName = target.filename().u8string();
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().u8string();
        if (!IsStalePendingFileName(targetName, name)) continue;
        std::error_code ignored;
        // A user's link or folder of that name is not ours.
        if (fs::is_regular_file(entry->symlink_status(ignored))) fs::remove(entry->path(), ignored);
    }
}

std::string ErrorText(int error, const char* otherwise) { return error != 0 ? std::strerror(error) : otherwise; }

}  // namespace

std::string PendingFileName(const std::string& targetName, const std::string& ending) {
    return "." + targetName + kMarker + std::to_string(ProcessId()) + "-" + HostName() + "-" + Unique() + ending;
}

bool IsStalePendingFileName(const std::string& targetName, const std::string& name) {
    const std::string prefix = "." + targetName + kMarker;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    std::uint64_t pid = 0;
    if (!ReadNumber(name, at, pid) || at >= name.size() || name[at++] != '-') return false;
    const std::string& host = HostName();
    if (name.compare(at, host.size(), host) != 0) return false;
    at += host.size();
    if (at >= name.size() || name[at++] != '-') return false;
    for (std::size_t k = 0; k < kUniqueDigits; ++k, ++at) {
        if (at >= name.size() || !std::isxdigit(static_cast<unsigned char>(name[at]))) return false;
    }
    // The ending: a dot and three bytes.
    if (name.size() != at + 4 || name[at] != '.') return false;
    return pid != ProcessId() && !ProcessRuns(pid);
}

PendingFile::PendingFile(const std::string& target, const std::string& ending) : target_(target) {
    const fs::path path = fs::u8path(target);
    const std::string type = "." + (target.size() >= 3 ? target.substr(target.size() - 3) : target);
    named_ = (path.parent_path() / fs::u8path(PendingFileName(path.filename().u8string(), ending.empty() ? type : ending)))
                 .u8string();
    path_ = named_;
}

PendingFile::~PendingFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (committed_ || unnamed_) return;
    std::error_code ignored;
    fs::remove(fs::u8path(named_), ignored);
}

bool PendingFile::Create(std::string& reason) {
    const fs::path target = fs::u8path(target_);
    RemoveStalePendingFiles(target);
    std::error_code error;
    const fs::file_status replaced = fs::status(target, error);
    const bool replaces = !error && fs::is_regular_file(replaced);
    if (replaces) {
        const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if ((replaced.permissions() & writable) == fs::perms::none) {
            reason = "it is read-only";
            return false;
        }
    }
#ifdef _WIN32
    errno = 0;
    stream_ = CreateBinaryFile(named_);
    if (stream_ == nullptr) {
        reason = ErrorText(errno, "it cannot be created");
        return false;
    }
    return true;
#else
    // Root may write any file: a read-only one is refused above, by its mode.
    if (replaces && ::access(target_.c_str(), W_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    int file = -1;
#ifdef O_TMPFILE
    {
        const std::string folder = target.has_parent_path() ? target.parent_path().u8string() : std::string(".");
        file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // It is read back, and linked, by its /proc name: without /proc it is of no use.
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file);
        if (file >= 0 && ::access(byDescriptor.c_str(), R_OK) != 0) {
            ::close(file);
            file = -1;
        }
        if (file >= 0) {
            unnamed_ = true;
            path_ = byDescriptor;
        }
    }
#endif
    if (file < 0) file = ::open(named_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (file < 0) {
        reason = ErrorText(errno, "it cannot be created");
        return false;
    }
    struct stat old {}, made {};
    if (replaces && ::stat(target_.c_str(), &old) == 0 && ::fstat(file, &made) == 0) {
        // The owner first: a change of owner clears the set-id bits that fchmod sets.
        if ((old.st_uid != made.st_uid || old.st_gid != made.st_gid) && ::fchown(file, old.st_uid, old.st_gid) != 0) {
            reason = "the replacement could not keep its owner and group (" + std::to_string(old.st_uid) + ":" +
                     std::to_string(old.st_gid) + "): " + std::strerror(errno);
            ::close(file);
            if (!unnamed_) ::unlink(named_.c_str());
            unnamed_ = false;
            return false;
        }
        ::fchmod(file, old.st_mode & 07777);
    }
    stream_ = ::fdopen(file, "w+b");
    if (stream_ == nullptr) {
        reason = std::strerror(errno);
        ::close(file);
        return false;
    }
    std::setvbuf(stream_, nullptr, _IOFBF, 1 << 20);  // the writers write a few bytes at a time
    return true;
#endif
}

bool PendingFile::Write(const std::string& bytes, std::string& reason) {
    if (stream_ == nullptr) {
        reason = "the file was not created";
        return false;
    }
    errno = 0;
    std::fflush(stream_);
    std::rewind(stream_);
#ifdef _WIN32
    const bool emptied = ::_chsize(::_fileno(stream_), 0) == 0;
#else
    const bool emptied = ::ftruncate(::fileno(stream_), 0) == 0;
#endif
    if (!emptied) {
        reason = ErrorText(errno, "it cannot be emptied");
        return false;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    return Finish(reason);
}

bool PendingFile::Finish(std::string& reason) {
    if (stream_ == nullptr) {
        reason = "the file was not created";
        return false;
    }
    // A write that failed set errno; flushing what is still buffered fails
    // again with the same reason.
    const int earlier = errno;
    errno = 0;
    const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    if (!flushed) {
        reason = ErrorText(errno != 0 ? errno : earlier, "the write did not complete");
        return false;
    }
    const long long written = static_cast<long long>(std::ftell(stream_));
#ifdef _WIN32
    const bool synced = ::_commit(::_fileno(stream_)) == 0;
    const long long size = ::_filelengthi64(::_fileno(stream_));
#else
    const bool synced = ::fsync(::fileno(stream_)) == 0;
    struct stat info {};
    const long long size = ::fstat(::fileno(stream_), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
#endif
    if (!synced) {
        reason = ErrorText(errno, "the file could not be stored");
        return false;
    }
    if (size != written) {
        reason = "the file holds " + std::to_string(size) + " of the " + std::to_string(written) + " bytes written";
        return false;
    }
    return true;
}

bool PendingFile::Commit(std::string& reason) {
    std::error_code error;
#ifndef _WIN32
    if (unnamed_) {
        // A name is needed to replace the target in one step: the hidden one,
        // which the rename then takes away again.
        if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, named_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            reason = std::strerror(errno);
            return false;
        }
        unnamed_ = false;  // from here on the named file is ours to remove
    }
#endif
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
#ifdef _WIN32
    // A file that is replaced keeps its permissions (on POSIX set by Create).
    const fs::file_status replaced = fs::status(fs::u8path(target_), error);
    if (!error && fs::is_regular_file(replaced)) fs::permissions(fs::u8path(named_), replaced.permissions(), error);
    error.clear();
#else
    // A writer that created the file by its hidden name: it keeps the replaced file's permissions too.
    struct stat old {};
    if (path_ == named_ && ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::chmod(named_.c_str(), old.st_mode & 07777);
    }
#endif
    fs::rename(fs::u8path(named_), fs::u8path(target_), error);
    if (error) {
        reason = error.message();
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace meshmark
