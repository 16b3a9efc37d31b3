/*
 * Opens a file by a wide path: Windows forwards to its runtime, while elsewhere path and mode
 * become UTF-8 for fopen, and plain text reads go through TextModeStream.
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
#include "platform/text_mode_stream.h"

namespace platform {
namespace {

bool ToUtf8(const wchar_t* wide, std::string& utf8) {
    const int size = WideCharToMultiByte(kCodePageUtf8, 0, wide, -1, nullptr, 0);
    if (size <= 0) return false;
    utf8.assign(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(kCodePageUtf8, 0, wide, -1, &utf8[0], size) != size) return false;
    // The count of -1 made size include the terminator: L"abc" gives 4, and dropping the last
    // character leaves a length of 3.
    utf8.pop_back();
    return true;
}

}  // namespace

std::FILE* wfopen(const wchar_t* path, const wchar_t* mode) {
    std::string utf8Path, utf8Mode;
    if (path == nullptr || mode == nullptr || !ToUtf8(path, utf8Path) || !ToUtf8(mode, utf8Mode)) {
        return nullptr;
    }
    if (utf8Mode != "r" && utf8Mode != "rt") return std::fopen(utf8Path.c_str(), utf8Mode.c_str());

    // A failed fopen passes null on, which TextModeStream returns as null.
    return TextModeStream(std::fopen(utf8Path.c_str(), "rb"));
}

}  // namespace platform
#endif
