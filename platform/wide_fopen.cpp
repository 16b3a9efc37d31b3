/*
 * Opens a file by a wide path, through the runtime on Windows and through fopen with a UTF-8 path
 * elsewhere. There the modes "r" and "rt" take a longer way: the file is opened in binary and
 * wrapped by fopencookie in a stream whose read hook translates the bytes. The cookie is a
 * heap-allocated TextModeReader, which owns the binary file until fclose on the outer stream runs
 * the close hook and releases both.
 */
#include "platform/wide_fopen.h"

#ifdef _WIN32
#include <stdio.h>

namespace platform {

std::FILE* wfopen(const wchar_t* path, const wchar_t* mode) { return ::_wfopen(path, mode); }

}  // namespace platform

#else
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <sys/types.h>

#include "platform/text_encoding.h"

namespace platform {
namespace {

bool ToUtf8(const wchar_t* wide, std::string& utf8) {
    const int size = WideCharToMultiByte(kCodePageUtf8, 0, wide, -1, nullptr, 0);
    if (size <= 0) return false;
    utf8.assign(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(kCodePageUtf8, 0, wide, -1, &utf8[0], size) != size) return false;
    // The count of -1 converted the terminator too; without this the string would end in an extra
    // zero byte.
    utf8.pop_back();
    return true;
}

// A text-mode read stream over a binary one, as the Windows runtime reads:
// CR LF becomes LF (a lone CR stays), and Ctrl-Z ends the data.
struct TextModeReader {
    std::FILE* file = nullptr;
    char raw[1 << 16];
    std::size_t begin = 0;
    std::size_t end = 0;
    // Kept between calls, so that every read after a Ctrl-Z reports the end of the data.
    bool ended = false;

    // Makes at least `wanted` raw bytes available where the file has them.
    void Fill(std::size_t wanted) {
        if (end - begin >= wanted) return;
        std::memmove(raw, raw + begin, end - begin);
        end -= begin;
        begin = 0;
        while (end < wanted) {
            const std::size_t got = std::fread(raw + end, 1, sizeof raw - end, file);
            if (got == 0) break;
            end += got;
        }
    }

    ssize_t Read(char* out, std::size_t size) {
        std::size_t n = 0;
        while (n < size && !ended) {
            Fill(2);  // a CR needs its successor in view
            if (begin == end) {
                // Bytes already copied are delivered first; an error is reported only by a call
                // that has nothing to give.
                if (n == 0 && std::ferror(file)) return -1;
                break;
            }
            if (raw[begin] != '\r' && raw[begin] != 0x1A) {
                // Everything up to the next CR or Ctrl-Z goes over as it is, at once.
                const char* from = raw + begin;
                std::size_t run = std::min(end - begin, size - n);
                // The second search covers only the run the first one left, so the run stops at
                // whichever byte comes first. It is never empty, since its first byte is neither.
                if (const void* cr = std::memchr(from, '\r', run)) run = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
                if (const void* stop = std::memchr(from, 0x1A, run)) run = static_cast<std::size_t>(static_cast<const char*>(stop) - from);
                std::memcpy(out + n, from, run);
                begin += run;
                n += run;
                continue;
            }
            char byte = raw[begin++];
            if (byte == 0x1A) {
                ended = true;
                break;
            }
            // A CR that is the file's last byte has no successor and is kept.
            if (byte == '\r' && begin < end && raw[begin] == '\n') {
                byte = '\n';
                ++begin;
            }
            out[n++] = byte;
        }
        return static_cast<ssize_t>(n);
    }

    static ssize_t ReadHook(void* self, char* out, std::size_t size) {
        return static_cast<TextModeReader*>(self)->Read(out, size);
    }
    static int CloseHook(void* self) {
        auto* reader = static_cast<TextModeReader*>(self);
        const int result = std::fclose(reader->file);
        delete reader;
        return result;
    }
};

}  // namespace

std::FILE* wfopen(const wchar_t* path, const wchar_t* mode) {
    std::string utf8Path, utf8Mode;
    if (path == nullptr || mode == nullptr || !ToUtf8(path, utf8Path) || !ToUtf8(mode, utf8Mode)) {
        return nullptr;
    }
    if (utf8Mode != "r" && utf8Mode != "rt") return std::fopen(utf8Path.c_str(), utf8Mode.c_str());

    std::FILE* raw = std::fopen(utf8Path.c_str(), "rb");
    if (raw == nullptr) return nullptr;
    auto* reader = new TextModeReader;
    reader->file = raw;
    cookie_io_functions_t hooks{};
    hooks.read = &TextModeReader::ReadHook;
    hooks.close = &TextModeReader::CloseHook;
    std::FILE* text = fopencookie(reader, "r", hooks);
    // Without a stream the close hook will never run, so both are released here.
    if (text == nullptr) {
        std::fclose(raw);
        delete reader;
    }
    return text;
}

}  // namespace platform
#endif
