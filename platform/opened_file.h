// A model file opened once for a reading. Opening never blocks: a FIFO, a
// device or a directory put under the name (even between a look at the name
// and the open) is refused by what the opened descriptor is, not by what the
// name was. Everything a reading does with the file then goes through this
// one open file, so nothing is checked under one name and read under another.
// On Windows the UTF-8 path is opened through the wide calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class OpenProblem {
    None,
    Missing,         // no such file
    NotRegularFile,  // a directory, FIFO, socket or device
    Unreadable,      // any other failure to open; errorNumber says which
};

class OpenedFile {
public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    static OpenedFile Open(const std::string& utf8Path);

    bool IsOpen() const { return problem_ == OpenProblem::None; }
    OpenProblem Problem() const { return problem_; }
    int ErrorNumber() const { return errorNumber_; }  // errno (or its Windows match) of a failed open
    std::uint64_t SizeAtOpen() const { return size_; }

    // Up to `size` bytes from the current position; fewer only at the end
    // of the file or on a read error.
    std::size_t Read(void* buffer, std::size_t size);

    // Up to `size` bytes from byte `offset`, whatever the current position;
    // fewer only at the end of the file or on a read error. Reads of parts
    // apart may run on threads of their own.
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size);

    // Back to the first byte, so that a reading that looked at the start
    // reads the file from there again; false if the file could not seek.
    bool Rewind();

    // The rest of the file as a C stream that owns the descriptor from then
    // on (this object is closed). Text mode reads as Windows does: CR LF
    // arrives as LF and a Ctrl-Z byte ends the data. Null if none could be
    // made.
    std::FILE* ReleaseAsStream(bool textMode);

private:
    OpenProblem problem_ = OpenProblem::Missing;
    int errorNumber_ = 0;
    std::uint64_t size_ = 0;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
};

// Whether fopen's "r" mode reads text mode here (it does on Windows): a
// reading that must see what a reader opening the file with "r" sees
// releases its file as a stream in this mode.
#ifdef _WIN32
constexpr bool kReadModeIsText = true;
#else
constexpr bool kReadModeIsText = false;
#endif

// The bytes of a file just opened, from its start as far as the size it had
// when it was opened: a file that grows meanwhile is read as it was,
// one that shrinks gives what is left. A reading that checks and then reads
// takes both from these bytes, so a file changed underneath cannot make the
// two disagree.
class FileBytes {
public:
    std::string_view View() const { return {data_.get(), size_}; }
    const char* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }
    void Release() {
        data_.reset();
        size_ = 0;
    }

    // False when the memory for them could not be had.
    friend bool ReadAllBytes(OpenedFile& file, FileBytes& bytes);

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

bool ReadAllBytes(OpenedFile& file, FileBytes& bytes);

// OpenedFile::ReadAt in parts, each on a thread of its own (copying a large
// file out of the cache, and the first touch of every page of the buffer, are
// a good part of a reading): the bytes read before the first part read short.
std::size_t ReadAtInParts(OpenedFile& file, std::uint64_t offset, char* buffer, std::size_t size);

}  // namespace platform
