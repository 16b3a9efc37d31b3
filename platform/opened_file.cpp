/*
 * Opens a path once, checks the type of what was opened, and serves later reads from that handle
 * or descriptor, with a Windows and a POSIX implementation behind one interface. Open returns an
 * object that either holds the file with problem None or holds nothing and says why. Read, Rewind
 * and ReleaseAsStream work from the file's current position, while ReadAt is given its offset,
 * which lets ReadAtInParts run it on several threads at once. ReadAllBytes builds on that to fill
 * one buffer of the size recorded at opening.
 */
#include "platform/opened_file.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "parallel/parts.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_mode_stream.h"
#endif

namespace platform {
namespace {

// Bytes a thread reads at least: fewer take less time than it takes to start.
constexpr std::size_t kBytesPerPart = std::size_t(4) << 20;

}  // namespace

// The default member initialisers run first, so the assignment finds an object that holds no file
// and has nothing to close.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept { *this = std::move(other); }

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        this->~OpenedFile();
        // The source ends up closed, with problem Missing and no handle or descriptor, so its
        // destructor closes nothing and its reads return 0.
        problem_ = std::exchange(other.problem_, OpenProblem::Missing);
        errorNumber_ = other.errorNumber_;
        size_ = other.size_;
#ifdef _WIN32
        handle_ = std::exchange(other.handle_, nullptr);
#else
        descriptor_ = std::exchange(other.descriptor_, -1);
#endif
    }
    return *this;
}

#ifdef _WIN32

OpenedFile::~OpenedFile() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
}

OpenedFile OpenedFile::Open(const std::string& utf8Path) {
    OpenedFile file;
    // Length -1 makes the count include the terminating zero, so the converted path is a complete
    // C string. On failure problem_ keeps its default, Missing.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8Path.c_str(), -1, nullptr, 0);
    if (size <= 0) {
        file.errorNumber_ = ENOENT;
        return file;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(size));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8Path.c_str(), -1, wide.data(), size);
    // Opening a console, pipe or device does not wait; its type is asked of
    // the handle, and only a file on disk is read.
    const HANDLE handle = ::CreateFileW(wide.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Fetched before GetFileAttributesW, which may overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(wide.data());
        // CreateFileW without FILE_FLAG_BACKUP_SEMANTICS fails on a directory too, commonly with
        // access denied, so the attributes are what tell a directory from an unreadable file.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            file.problem_ = OpenProblem::NotRegularFile;
        } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
            file.problem_ = OpenProblem::Missing;
            file.errorNumber_ = ENOENT;
        } else {
            file.problem_ = OpenProblem::Unreadable;
            file.errorNumber_ = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES : EIO;
        }
        return file;
    }
    LARGE_INTEGER length{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &length)) {
        ::CloseHandle(handle);
        file.problem_ = OpenProblem::NotRegularFile;
        return file;
    }
    file.handle_ = handle;
    file.size_ = static_cast<std::uint64_t>(length.QuadPart);
    file.problem_ = OpenProblem::None;
    return file;
}

std::size_t OpenedFile::Read(void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (handle_ != nullptr && done < size) {
        // ReadFile takes a 32-bit count, so a large request goes in steps of at most 1 GiB: 2.5
        // GiB needs three calls when each is filled.
        const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle_, static_cast<char*>(buffer) + done, step, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

std::size_t OpenedFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (handle_ != nullptr && done < size) {
        const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        const std::uint64_t at = offset + done;
        OVERLAPPED position{};
        // The offset travels as two 32-bit halves: 5 GiB, 0x140000000, gives Offset 0x40000000 and
        // OffsetHigh 1.
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!::ReadFile(handle_, static_cast<char*>(buffer) + done, step, &got, &position) || got == 0) break;
        done += got;
    }
    return done;
}

bool OpenedFile::Rewind() {
    LARGE_INTEGER start{};
    return handle_ != nullptr && ::SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) != 0;
}

std::FILE* OpenedFile::ReleaseAsStream(bool textMode) {
    if (handle_ == nullptr) return nullptr;
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle_), _O_RDONLY | (textMode ? _O_TEXT : _O_BINARY));
    if (descriptor == -1) return nullptr;  // the handle stays ours and is closed with us
    // The descriptor owns the handle from here on. Clearing handle_ keeps the destructor from
    // closing it a second time, and _close below releases both if no stream can be made.
    handle_ = nullptr;
    problem_ = OpenProblem::Missing;
    std::FILE* stream = ::_fdopen(descriptor, textMode ? "r" : "rb");
    if (stream == nullptr) ::_close(descriptor);
    return stream;
}

#else

OpenedFile::~OpenedFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

OpenedFile OpenedFile::Open(const std::string& utf8Path) {
    OpenedFile file;
    // O_NONBLOCK: a FIFO without a writer would hold the open forever. It
    // changes nothing for a regular file.
    const int descriptor = ::open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        file.errorNumber_ = errno;
        file.problem_ = errno == ENOENT || errno == ENOTDIR ? OpenProblem::Missing
                        : errno == ENXIO                    ? OpenProblem::NotRegularFile  // a socket
                                                            : OpenProblem::Unreadable;
        return file;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        file.problem_ = OpenProblem::NotRegularFile;
        return file;
    }
    file.descriptor_ = descriptor;
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    file.problem_ = OpenProblem::None;
    return file;
}

std::size_t OpenedFile::Read(void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (descriptor_ >= 0 && done < size) {
        const ssize_t got = ::read(descriptor_, static_cast<char*>(buffer) + done, size - done);
        // A signal that arrives before any byte was read is not the end of the file, so the read
        // is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t OpenedFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (descriptor_ >= 0 && done < size) {
        // pread neither uses nor moves the descriptor's file position, so parts read at the same
        // time do not disturb one another. Adding done continues after a short read.
        const ssize_t got =
            ::pread(descriptor_, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool OpenedFile::Rewind() { return descriptor_ >= 0 && ::lseek(descriptor_, 0, SEEK_SET) == 0; }

std::FILE* OpenedFile::ReleaseAsStream(bool textMode) {
    if (descriptor_ < 0) return nullptr;
    std::FILE* binary = ::fdopen(descriptor_, "rb");
    if (binary == nullptr) return nullptr;  // the descriptor stays ours and is closed with us
    // Given up only once fdopen has succeeded; from then on closing the stream closes the
    // descriptor, and the destructor must not.
    descriptor_ = -1;
    problem_ = OpenProblem::Missing;
    return textMode ? TextModeStream(binary) : binary;
}

#endif

// A file that is not open gives empty bytes and true, so a caller learns of a failed open from
// IsOpen or Problem, not from this result.
bool ReadAllBytes(OpenedFile& file, FileBytes& bytes) {
    bytes.Release();
    if (!file.IsOpen()) return true;
    const std::uint64_t size = file.SizeAtOpen();
    // Keeps count + 1 from wrapping to 0 and, where size_t has 32 bits, keeps the cast below from
    // cutting the size.
    if (size > static_cast<std::uint64_t>(SIZE_MAX / 2)) return false;
    const auto count = static_cast<std::size_t>(size);
    // The nothrow form reports lack of memory as null, and the array is left unfilled because the
    // read overwrites it. The extra byte is for the terminator.
    std::unique_ptr<char[]> data(new (std::nothrow) char[count + 1]);
    if (data == nullptr) return false;
    // A file cut short meanwhile gives what is left.
    bytes.size_ = ReadAtInParts(file, 0, data.get(), count);
    data[bytes.size_] = '\0';  // readers that scan text may rely on a terminator
    bytes.data_ = std::move(data);
    return true;
}

std::size_t ReadAtInParts(OpenedFile& file, std::uint64_t offset, char* buffer, std::size_t size) {
    std::vector<std::size_t> got(parallel::PartCount(size, kBytesPerPart));
    parallel::RunParts(got.size(), size, [&](std::size_t part, std::size_t begin, std::size_t end) {
        // Each part writes only its own element of got and its own range of the buffer, so no lock
        // is needed; RunParts has joined its threads before the sum below reads them.
        got[part] = file.ReadAt(offset + begin, buffer + begin, end - begin);
    });
    std::size_t read = 0;
    for (std::size_t part = 0; part < got.size(); ++part) {
        read += got[part];
        // Bytes after a gap do not count. With 10 MiB in two parts of 5 MiB, a first part that
        // stops at 3 MiB makes the result 3 MiB, even if the second was read in full.
        if (got[part] < parallel::PartBegin(part + 1, got.size(), size) - parallel::PartBegin(part, got.size(), size))
            break;
    }
    return read;
}

}  // namespace platform
