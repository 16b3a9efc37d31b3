#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "platform/opened_file.h"
#include "platform/text_encoding.h"
#include "platform/wide_fopen.h"
#include "work_dir.h"

namespace {

using platform::kCodePageUtf8;

std::string ToUtf8(const std::wstring& wide) {
    const int size = platform::WideCharToMultiByte(kCodePageUtf8, 0, wide.c_str(), -1, nullptr, 0);
    std::string out(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(platform::WideCharToMultiByte(kCodePageUtf8, 0, wide.c_str(), -1, &out[0], size), size);
    out.pop_back();
    return out;
}

std::wstring ToWide(const std::string& utf8) {
    const int size = platform::MultiByteToWideChar(kCodePageUtf8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    EXPECT_EQ(platform::MultiByteToWideChar(kCodePageUtf8, 0, utf8.c_str(), -1, &out[0], size), size);
    out.pop_back();
    return out;
}

TEST(TextEncoding, RoundTripsEveryPlane) {
    const std::wstring wide = L"a\u00e9\u4e2d\U0001F600z";
    EXPECT_EQ(ToUtf8(wide), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
    EXPECT_EQ(ToWide(ToUtf8(wide)), wide);
}

TEST(TextEncoding, SizeQueryCountsTheTerminator) {
    EXPECT_EQ(platform::WideCharToMultiByte(kCodePageUtf8, 0, L"\u4e2d", -1, nullptr, 0), 4);
    EXPECT_EQ(platform::MultiByteToWideChar(kCodePageUtf8, 0, "\xE4\xB8\xAD", -1, nullptr, 0), 2);
    EXPECT_EQ(platform::WideCharToMultiByte(kCodePageUtf8, 0, L"", -1, nullptr, 0), 1);
}

TEST(TextEncoding, TooSmallBufferAndBadArgumentsGiveZero) {
    char narrow[2];
    EXPECT_EQ(platform::WideCharToMultiByte(kCodePageUtf8, 0, L"abc", -1, narrow, 2), 0);
    wchar_t wide[2];
    EXPECT_EQ(platform::MultiByteToWideChar(kCodePageUtf8, 0, "abc", -1, wide, 2), 0);
    EXPECT_EQ(platform::WideCharToMultiByte(kCodePageUtf8, 0, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(platform::WideCharToMultiByte(kCodePageUtf8, 0, L"abc", 0, nullptr, 0), 0);
#ifndef _WIN32
    // The emulation knows UTF-8 alone; Windows converts to any installed code page.
    EXPECT_EQ(platform::WideCharToMultiByte(1252, 0, L"abc", -1, nullptr, 0), 0);
#endif
}

TEST(TextEncoding, InvalidCodeUnitsBecomeReplacementCharacters) {
    // Lone surrogates of either half and values beyond U+10FFFF are no scalar values.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', static_cast<wchar_t>(0xDC00), 0};
    EXPECT_EQ(ToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
#if WCHAR_MAX > 0xFFFF  // a 16-bit wchar_t cannot hold such a value
    const wchar_t beyond[] = {L'a', static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(ToUtf8(beyond), "a\xEF\xBF\xBD");
#endif

    struct Case {
        const char* utf8;
        std::wstring wide;
        bool systemCounts = false;  // see below
    };
    const Case cases[] = {
        {"\x80", L"\uFFFD"},                    // stray continuation byte
        {"\xC3", L"\uFFFD"},                    // cut-off sequence
        {"\xE4\xB8z", L"\uFFFDz"},              // broken sequence, then a good byte
        {"\xC0\xAF", L"\uFFFD\uFFFD"},          // overlong form
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", true},  // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", true},  // beyond U+10FFFF
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        // How many replacements these become is the system's own choice
        // (wine takes the first two bytes as one unit); all must be U+FFFD.
        if (c.systemCounts) {
            const std::wstring wide = ToWide(c.utf8);
            EXPECT_FALSE(wide.empty()) << c.utf8;
            EXPECT_EQ(wide.find_first_not_of(L'\uFFFD'), std::wstring::npos) << c.utf8;
            continue;
        }
#endif
        EXPECT_EQ(ToWide(c.utf8), c.wide) << c.utf8;
    }
}

std::string ReadAll(std::FILE* file) {
    std::string text;
    char buffer[7];  // small, so CR LF pairs straddle reads
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

TEST(WideFopen, TextModeTurnsCrLfIntoLfAndStopsAtCtrlZ) {
    const std::string path = (meshmark::testing::ProgramFolder() / "text_mode_").u8string() + "\u00e9.txt";
    const std::string raw = std::string("a\r\nb\rc\r\r\n") + std::string(70000, 'x') + "\r\nend\x1Atail";
    // A narrow name is in the ANSI code page on Windows; u8path keeps it UTF-8.
    std::ofstream(std::filesystem::u8path(path), std::ios::binary) << raw;

    const std::wstring widePath = ToWide(path);
    std::FILE* text = platform::wfopen(widePath.c_str(), L"r");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(ReadAll(text), std::string("a\nb\rc\r\n") + std::string(70000, 'x') + "\nend");
    std::fclose(text);

    std::FILE* binary = platform::wfopen(widePath.c_str(), L"rb");
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(ReadAll(binary), raw);
    std::fclose(binary);

    EXPECT_EQ(platform::wfopen(L"/nonexistent/\u00e9.obj", L"r"), nullptr);
}

// What is under a name when it is opened decides, without waiting on it.
TEST(OpenedFile, OnlyRegularFilesOpen) {
    meshmark::testing::WorkDir dir;
    std::ofstream("file.ply") << "ply\n";
    std::filesystem::create_directory("folder.ply");
    const struct {
        const char* name;
        platform::OpenProblem problem;
    } cases[] = {
        {"file.ply", platform::OpenProblem::None},
        {"folder.ply", platform::OpenProblem::NotRegularFile},
        {"missing.ply", platform::OpenProblem::Missing},
#ifdef _WIN32
        {"NUL", platform::OpenProblem::NotRegularFile},
#else
        {"fifo.ply", platform::OpenProblem::NotRegularFile},
        {"/dev/zero", platform::OpenProblem::NotRegularFile},
#endif
    };
#ifndef _WIN32
    ASSERT_EQ(mkfifo("fifo.ply", 0600), 0);
#endif
    for (const auto& c : cases) EXPECT_EQ(platform::OpenedFile::Open(c.name).Problem(), c.problem) << c.name;
}

// The bytes are the file as it was opened: growth after the open is not read,
// and a file cut short gives what is left.
TEST(OpenedFile, BytesAreBoundedByTheSizeAtOpen) {
    meshmark::testing::WorkDir dir;
    std::ofstream("grows.txt", std::ios::binary) << "0123456789";
    platform::OpenedFile grows = platform::OpenedFile::Open("grows.txt");
    std::ofstream("grows.txt", std::ios::binary | std::ios::app) << "more";
    platform::FileBytes bytes;
    ASSERT_TRUE(ReadAllBytes(grows, bytes));
    EXPECT_EQ(bytes.View(), "0123456789");

    std::ofstream("shrinks.txt", std::ios::binary) << "0123456789";
    platform::OpenedFile shrinks = platform::OpenedFile::Open("shrinks.txt");
    std::filesystem::resize_file("shrinks.txt", 4);
    ASSERT_TRUE(ReadAllBytes(shrinks, bytes));
    EXPECT_EQ(bytes.View(), "0123");
}

}  // namespace
