#include "platform/text_mode_stream.h"

#ifndef _WIN32
#include <algorithm>
#include <cstring>
#include <new>
#include <sys/types.h>

namespace platform {
namespace {

// A text-mode read stream over a binary one, as the Windows runtime reads:
// CR LF becomes LF (a lone CR stays), and Ctrl-Z ends the data.
struct TextModeReader {
    std::FILE* file = nullptr;
    char raw[1 << 16];
    std::size_t begin = 0;
    std::size_t end = 0;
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
                if (n == 0 && std::ferror(file)) return -1;
                break;
            }
            if (raw[begin] != '\r' && raw[begin] != 0x1A) {
                // Everything up to the next CR or Ctrl-Z goes over as it is, at once.
                const char* from = raw + begin;
                std::size_t run = std::min(end - begin, size - n);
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

std::FILE* TextModeStream(std::FILE* binary) {
    if (binary == nullptr) return nullptr;
    auto* reader = new (std::nothrow) TextModeReader;
    if (reader == nullptr) {
        std::fclose(binary);
        return nullptr;
    }
    reader->file = binary;
    cookie_io_functions_t hooks{};
    hooks.read = &TextModeReader::ReadHook;
    hooks.close = &TextModeReader::CloseHook;
    std::FILE* text = fopencookie(reader, "r", hooks);
    if (text == nullptr) {
        std::fclose(binary);
        delete reader;
    }
    return text;
}

}  // namespace platform
#endif
