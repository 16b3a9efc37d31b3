#include "entry/console_messages.h"

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>

#include "platform/text_encoding.h"

namespace meshmark {
namespace {

constexpr const wchar_t* kConversionSucceeded = L"转换成功: ";

template <typename Stream, typename Write>
void WritePreservingState(Stream& stream, Write write) {
    const auto state = stream.rdstate();
    try {
        write();
    } catch (...) {
        // The host asked its stream for exceptions; the run carries on without it.
    }
    try {
        stream.clear(state);
    } catch (...) {
    }
}

#ifndef _WIN32
std::string ToUtf8(const std::wstring& wide) {
    const int size = platform::WideCharToMultiByte(platform::kCodePageUtf8, 0, wide.c_str(), -1,
                                                   nullptr, 0);
    if (size <= 0) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    platform::WideCharToMultiByte(platform::kCodePageUtf8, 0, wide.c_str(), -1, &utf8[0], size);
    utf8.pop_back();
    return utf8;
}
#endif

}  // namespace

void WriteConsoleLine(std::ostream& stream, const char* utf8Text) {
    WritePreservingState(stream, [&] { stream << utf8Text << std::endl; });
}

// Runs after the bits are handed over, when the call can no longer fail: out
// of memory for the line loses the line alone.
void WriteConversionSucceeded(const wchar_t* watermark) {
    try {
        const std::wstring line = std::wstring(kConversionSucceeded) + watermark;
#ifndef _WIN32
        // C stdio gives stdout one orientation for good: a wide write on a stream
        // the host has not made wide would fail, or would silence the host's own
        // narrow output afterwards. Such a stream gets the same text as UTF-8.
        if (std::fwide(stdout, 0) <= 0) {
            WriteConsoleLine(std::cout, ToUtf8(line).c_str());
            return;
        }
#endif
        WritePreservingState(std::wcout, [&] { std::wcout << line << std::endl; });
    } catch (...) {
    }
}

}  // namespace meshmark
