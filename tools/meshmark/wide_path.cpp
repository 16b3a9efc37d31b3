/*
 * Converts a UTF-8 path to wide characters and back again, and accepts it only if the round trip
 * returns the same bytes.
 */
#include "tools/meshmark/wide_path.h"

#include <vector>

#include "platform/text_encoding.h"

namespace meshmark::cli {

std::optional<std::wstring> WidePath(const std::string& utf8Path) {
    using platform::kCodePageUtf8;
    // A length of -1 means up to and including the terminating NUL, so the sizes count it and an
    // empty path gives 1, not 0.
    const int wideSize = platform::MultiByteToWideChar(kCodePageUtf8, 0, utf8Path.c_str(), -1, nullptr, 0);
    if (wideSize <= 0) return std::nullopt;
    std::vector<wchar_t> wide(static_cast<std::size_t>(wideSize));
    platform::MultiByteToWideChar(kCodePageUtf8, 0, utf8Path.c_str(), -1, wide.data(), wideSize);

    // Invalid bytes turn into U+FFFD: converting back shows whether any did.
    const int utf8Size = platform::WideCharToMultiByte(kCodePageUtf8, 0, wide.data(), -1, nullptr, 0);
    if (utf8Size <= 0) return std::nullopt;
    std::vector<char> back(static_cast<std::size_t>(utf8Size));
    platform::WideCharToMultiByte(kCodePageUtf8, 0, wide.data(), -1, back.data(), utf8Size);
    // Also rejects a path with a NUL inside, because the conversion stopped there and `back` is
    // shorter.
    if (std::string(back.data()) != utf8Path) return std::nullopt;
    return std::wstring(wide.data());
}

}  // namespace meshmark::cli
