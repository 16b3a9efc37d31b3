// The exported function, called through the built shared library as a host
// calls it, on watermarked meshes made by the generator.
#include <clocale>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkObjectFactory.h>
#include <vtkObjectFactoryCollection.h>

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <cwchar>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "decode/code_word.h"
#include "library_loader.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::MeshFormat;
using meshmark::testing::Library;
using meshmark::testing::Lines;
using meshmark::testing::ReadBytes;
using meshmark::testing::WorkDir;
using meshmark::testing::WriteBytes;

// Ninety-six data bits: runs of ones and zeros that grow from length 1 to length 9 (90
// characters), then 110101. With parity bits at the seven powers of two up to 64, the code word is
// 103 characters long.
const std::string kBits =
    "101100111000111100001111100000111111000000111111100000001111111100000000111111111000000000110101";

// `position` counts from 1, as Hamming positions do, so Flip(good, 16) changes index 15. The word
// is taken by value, which leaves the caller's copy as it was.
std::string Flip(std::string coded, int position) {
    coded[position - 1] = coded[position - 1] == '0' ? '1' : '0';
    return coded;
}

// Writes the sample mesh carrying `coded` to `utf8Path`. (A std::filesystem
// path made from a narrow string would read it in the ANSI code page on Windows.)
void WriteMarkedMesh(const std::string& utf8Path, const std::string& coded, MeshFormat format,
                     int points = 44100) {
    auto mesh = meshmark::MakeSampleMesh(points);
    std::string reason;
    // ASSERT_TRUE returns from this helper only, which is also why the helper must return void.
    // The calling test goes on after a failure here and will usually fail again at its extraction.
    ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, coded, reason)) << reason;
    ASSERT_TRUE(meshmark::WriteMesh(mesh, utf8Path, format));
}

// The bytes that the host's stdout receives for the wide success message.
// Elsewhere the library writes it as UTF-8. On Windows the runtime converts
// wide text to the code page of the host's locale (in the "C" locale the
// Chinese text cannot be written at all), so the host picks code page 936.
#ifdef _WIN32
const std::string kSucceeded = "\xD7\xAA\xBB\xBB\xB3\xC9\xB9\xA6: ";  // 转换成功 in code page 936
// The code page holds only while an object of this type lives, so a test that compares the console
// text must keep one in scope across its calls. The destructor sets "C" rather than whatever
// locale was active before.
struct HostLocale {
    HostLocale() { std::setlocale(LC_CTYPE, ".936"); }
    ~HostLocale() { std::setlocale(LC_CTYPE, "C"); }
};
#else
const std::string kSucceeded = "转换成功: ";
// Empty, so that a test can declare a HostLocale on either platform without a condition of its
// own.
struct HostLocale {};
#endif

// Owns copies of everything a call gave back, so it stays valid after the library's buffer is
// released. `isNull` is needed because a null result and an empty one both leave `text` empty.
struct Outcome {
    int code;
    bool isNull;
    std::wstring text;
    std::string console;
};

Outcome Extract(const std::wstring& path) {
    // Starting from a non-null junk pointer shows whether the library sets the result on each
    // path: if it left the pointer alone, `isNull` would be false where null is expected, and
    // elsewhere the junk would be read as text.
    wchar_t* out = reinterpret_cast<wchar_t*>(std::uintptr_t{0xDEADBEEF});  // never read
    ::testing::internal::CaptureStdout();
    const int code = Library::Get().extract(path.c_str(), &out);
    // The text is copied here, before the release below frees it. The capture has to end after the
    // call, or the message would be missing from it.
    Outcome outcome{code, out == nullptr, out == nullptr ? L"" : out,
                    ::testing::internal::GetCapturedStdout()};
    // Runs for a null result too, so release has to accept null.
    Library::Get().release(out);
    return outcome;
}

// Turns each byte into one wide character, which is right for ASCII only. A UTF-8 name would come
// out as several wrong characters, so the non-ASCII test spells its wide path out.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The whole expected content of the run log, with the path on both lines. Tests that extract
// several times in one folder compare against a single run, so the log must be replaced by each
// call, not appended to.
std::string RunLog(const std::string& utf8Path) {
    return Lines({"dll接收参数：    saveFile：" + utf8Path, "path：" + utf8Path});
}

// `coded` is the word with its parity bits, `bits` the data bits alone; the caller has to keep the
// two consistent.
std::string ResultFile(bool verdict, const std::string& coded, const std::string& bits) {
    return Lines({verdict ? "true" : "false", "hamwatermark:" + coded, "exwm:" + bits});
}

TEST(Extraction, CleanMarkReadsBackFromEveryFormat) {
    const std::string coded = meshmark::EncodeCodeWord(kBits);
    struct Case {
        const char* name;
        MeshFormat format;
    };
    // The upper-case endings check that the type is found whatever the case of these extensions,
    // and each format is written in both its binary and its text form.
    const Case cases[] = {{"m.ply", MeshFormat::PlyBinary}, {"m_ascii.PLY", MeshFormat::PlyAscii},
                          {"m.stl", MeshFormat::StlBinary}, {"m_ascii.STL", MeshFormat::StlAscii}};
    WorkDir dir;
    [[maybe_unused]] const HostLocale locale;
    for (const Case& c : cases) {
        WriteMarkedMesh(c.name, coded, c.format);
        const Outcome outcome = Extract(Widen(c.name));
        EXPECT_EQ(outcome.code, 1) << c.name;
        EXPECT_EQ(outcome.text, Widen(kBits)) << c.name;
        EXPECT_EQ(outcome.console, kSucceeded + kBits + "\n");
        EXPECT_EQ(ReadBytes("EXwatermark.txt"), RunLog(c.name));
        EXPECT_EQ(ReadBytes("EXresult.txt"), ResultFile(true, coded, kBits));
        EXPECT_EQ(ReadBytes("SecExWm.txt"), Lines({kBits}));
    }
}

TEST(Extraction, VerdictsOfDamagedCodeWords) {
    const std::string good = meshmark::EncodeCodeWord(kBits);
    std::string dataZeroUndecided = good;
    const std::size_t zero = good.find('0', 2);  // position 3 onwards holds data
    dataZeroUndecided[zero] = 'X';
    std::string twoParitiesUndecided = good;
    // Indices 0 and 3 are positions 1 and 4, both powers of two and so both parity bits.
    twoParitiesUndecided[0] = twoParitiesUndecided[3] = 'X';

    struct Case {
        const char* what;
        std::string embedded;
        int code;
        std::string written;  // the code word in "EXresult.txt"
    };
    // `written` differs from `embedded` only in the first case: a single wrong parity bit is
    // repaired and the verdict is true. A flipped data bit is reported as it was read, with a
    // false verdict, and an undecided 'X' stays in the word under either verdict.
    const Case cases[] = {
        {"parity flipped", Flip(good, 16), 1, good},
        {"data flipped", Flip(good, 5), 0, Flip(good, 5)},
        {"data '0' undecided", dataZeroUndecided, 1, dataZeroUndecided},
        {"two parities undecided", twoParitiesUndecided, 0, twoParitiesUndecided},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        WriteMarkedMesh("m.ply", c.embedded, MeshFormat::PlyBinary);
        const Outcome outcome = Extract(L"m.ply");
        EXPECT_EQ(outcome.code, c.code) << c.what;
        // A false verdict hands back a null pointer, unlike the negative codes, which hand back
        // the placeholder "s".
        EXPECT_EQ(outcome.isNull, c.code == 0) << c.what;
        std::string bits;
        for (int p = 1; p <= 103; ++p) {
            // p & (p - 1) is zero exactly for powers of two, the parity positions: 4 & 3 is 0, so
            // position 4 is skipped, while 5 & 4 is 4, so position 5 (index 4) is kept. Of 103
            // positions 96 remain.
            if (p & (p - 1)) bits += c.written[p - 1];
        }
        if (c.code == 1) {
            EXPECT_EQ(outcome.text, Widen(bits)) << c.what;
        }
        EXPECT_EQ(ReadBytes("EXresult.txt"), ResultFile(c.code == 1, c.written, bits)) << c.what;
        // The bits are written out under a false verdict too, although the caller then gets no
        // text.
        EXPECT_EQ(ReadBytes("SecExWm.txt"), Lines({bits})) << c.what;
    }
}

TEST(Extraction, PointThresholdCountsCleanedPoints) {
    WorkDir dir;
    const std::string coded = meshmark::EncodeCodeWord(kBits);
    WriteMarkedMesh("40000.ply", coded, MeshFormat::PlyBinary, 40000);
    // STL stores three corners per triangle and no shared points, so the sample's 40001 points
    // exist again only after equal corners are merged. The limit lies between the two sizes: 40000
    // is refused, 40001 accepted.
    WriteMarkedMesh("40001.stl", coded, MeshFormat::StlBinary, 40001);

    const Outcome below = Extract(L"40000.ply");
    EXPECT_EQ(below.code, -1);
    EXPECT_EQ(below.text, L"s");
    // Must come before the second extraction, which succeeds and writes this file.
    EXPECT_FALSE(fs::exists("EXresult.txt"));

    EXPECT_EQ(Extract(L"40001.stl").code, 1);
}

TEST(Extraction, EarlyEndsKeepThePlaceholderAndEarlierResults) {
    WorkDir dir;
    // Known contents in both result files make overwriting, emptying or deleting them visible
    // after each case.
    WriteBytes("EXresult.txt", "earlier result\n");
    WriteBytes("SecExWm.txt", "earlier bits\n");
    WriteBytes("notes.txt", "not a model");
    struct Case {
        std::wstring path;
        std::string utf8Path;
        int code;
        std::string console;
    };
    // The type is judged by name before the file is looked for: "model.Obj" does not exist, yet
    // gives -2 and not -1. "ly" and the empty path are shorter than any extension, so taking the
    // ending must not run past their start. A missing file with an accepted extension gives -1 and
    // prints nothing.
    const Case cases[] = {
        {L"notes.txt", "notes.txt", -2, "输入的文件类型错误！\n"},
        {L"model.Obj", "model.Obj", -2, "输入的文件类型错误！\n"},
        {L"ly", "ly", -2, "输入的文件类型错误！\n"},
        {L"", "", -2, "输入的文件类型错误！\n"},
        {L"missing.ply", "missing.ply", -1, ""},
        {L"missing.stl", "missing.stl", -1, ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Extract(c.path);
        EXPECT_EQ(outcome.code, c.code) << c.utf8Path;
        EXPECT_EQ(outcome.text, L"s") << c.utf8Path;
        EXPECT_EQ(outcome.console, c.console) << c.utf8Path;
        // The run log is written even for calls that end early, unlike the two result files.
        EXPECT_EQ(ReadBytes("EXwatermark.txt"), RunLog(c.utf8Path));
        EXPECT_EQ(ReadBytes("EXresult.txt"), "earlier result\n");
        EXPECT_EQ(ReadBytes("SecExWm.txt"), "earlier bits\n");
    }
}

// Files that would bring down VTK's readers end the call with -1 and leave
// the earlier results alone; were one to crash, this test would die with it.
TEST(Extraction, DamagedAndCraftedModelsAreUnreadable) {
    WorkDir dir;
    WriteMarkedMesh("whole.ply", meshmark::EncodeCodeWord(kBits), MeshFormat::PlyBinary);
    WriteMarkedMesh("whole.stl", meshmark::EncodeCodeWord(kBits), MeshFormat::StlBinary);
    const std::string ply = ReadBytes("whole.ply");
    const std::string stl = ReadBytes("whole.stl");
    // "end_header\n" is 11 characters long, so `body` is the offset of the first data byte.
    const std::size_t body = ply.find("end_header\n") + 11;
    const std::string triangle = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
    const std::string faces = "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    const std::string points = "0 0 0\n1 0 0\n0 1 0\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cuts leave the header alone, half of the data, and all but the last byte. The text files
    // each break one thing: a face index far beyond three points, nine vertices declared but three
    // given, an unknown property type, no vertex element, and no z coordinate.
    const Case cases[] = {
        {"cut.ply", ply.substr(0, body)},
        {"cut.ply", ply.substr(0, body + (ply.size() - body) / 2)},
        {"cut.ply", ply.substr(0, ply.size() - 1)},
        {"index.ply", "ply\nformat ascii 1.0\n" + triangle + faces + points + "3 0 1 99999999\n"},
        {"counts.ply", "ply\nformat ascii 1.0\nelement vertex 9\nproperty float x\nproperty float y\n"
                       "property float z\n" + faces + points + "3 0 1 2\n"},
        {"type.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                     "property quad z\n" + faces + points + "3 0 1 2\n"},
        {"novertex.ply", "ply\nformat ascii 1.0\n" + faces + "3 0 1 2\n"},
        {"noz.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n" + faces +
                        "0 0\n1 0\n0 1\n3 0 1 2\n"},
    };
    WriteBytes("EXresult.txt", "earlier result\n");
    for (const Case& c : cases) {
        WriteBytes(c.name, c.bytes);
        const Outcome outcome = Extract(Widen(c.name));
        EXPECT_EQ(outcome.code, -1) << c.name;
        EXPECT_EQ(outcome.text, L"s") << c.name;
        EXPECT_EQ(ReadBytes("EXresult.txt"), "earlier result\n") << c.name;
    }
}

// Paths that are not regular files: opened, a FIFO waits for a writer that
// never comes and a device never ends. Each must be refused at once; a call
// that hangs ends the test program rather than the machine's memory.
TEST(Extraction, NonRegularFilesAreUnreadableAtOnce) {
    WorkDir dir;
    std::vector<std::string> names;
    for (const std::string ext : {"obj", "stl", "ply"}) {
        fs::create_directory("folder." + ext);
        // The extension must be an accepted one, or the name would be refused with -2 before the
        // file's kind mattered.
        names.push_back("folder." + ext);
#ifdef _WIN32
        // Windows treats NUL as the null device even with an extension after it.
        names.push_back("NUL." + ext);
#else
        ASSERT_EQ(mkfifo(("fifo." + ext).c_str(), 0600), 0);
        // The links give endless devices an accepted extension, and show that the kind of the
        // target counts, not that of the link.
        fs::create_symlink("/dev/zero", "zero." + ext);
        fs::create_symlink("/dev/urandom", "urandom." + ext);
        fs::create_symlink("folder." + ext, "link-to-folder." + ext);
        names.insert(names.end(), {"fifo." + ext, "zero." + ext, "urandom." + ext, "link-to-folder." + ext});
#endif
    }
    for (const std::string& name : names) {
        auto call = std::async(std::launch::async, [&] { return Extract(Widen(name)); });
        if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::cerr << name << ": no answer after 10 seconds\n";
            // Failing the test normally would not end it: the destructor of a future from
            // std::async waits for its thread, which here may never finish. _Exit leaves without
            // running destructors.
            std::_Exit(1);
        }
        const Outcome outcome = call.get();
        EXPECT_EQ(outcome.code, -1) << name;
        EXPECT_EQ(outcome.text, L"s") << name;
    }
}

// Files VTK's readers read whole although they are damaged or odd give the
// mark VTK's reading gives.
TEST(Extraction, DamagedFilesVtkReadsGiveTheirMark) {
    WorkDir dir;
    WriteMarkedMesh("whole.stl", meshmark::EncodeCodeWord(kBits), MeshFormat::StlBinary);
    WriteMarkedMesh("whole.ply", meshmark::EncodeCodeWord(kBits), MeshFormat::PlyBinary);
    const std::string stl = ReadBytes("whole.stl");
    const std::string ply = ReadBytes("whole.ply");
    // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle, so a file of
    // 184 bytes holds (184 - 84) / 50 = 2.
    const std::uint32_t records = static_cast<std::uint32_t>((stl.size() - 84) / 50);
    std::string overcounted = stl;
    // Rewrites the count at bytes 80 to 83, lowest byte first, to claim 1048577 triangles more
    // than the file holds.
    for (int i = 0; i < 4; ++i) overcounted[80 + i] = static_cast<char>((records + (1u << 20) + 1) >> (8 * i) & 0xFF);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut.stl", stl.substr(0, stl.size() - 10)},
        {"overcounted.stl", overcounted},
        {"comment.ply", "ply\ncomment " + std::string(4095 - 8, 'c') + ply.substr(3)},
    };
    for (const auto& c : cases) {
        WriteBytes(c.name, c.bytes);
        const Outcome outcome = Extract(Widen(c.name));
        EXPECT_EQ(outcome.code, 1) << c.name;
        EXPECT_EQ(outcome.text, Widen(kBits)) << c.name;
    }
}

TEST(Extraction, NullArguments) {
    WorkDir dir;
    wchar_t* out = nullptr;
    ::testing::internal::CaptureStdout();
    // A null path counts as a wrong file type, with the same code, message and placeholder.
    EXPECT_EQ(Library::Get().extract(nullptr, &out), -2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "输入的文件类型错误！\n");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::wstring(out), L"s");
    Library::Get().release(out);
    Library::Get().release(nullptr);

    // Clears any log left by the first call, so that finding one afterwards can only mean the
    // second call wrote it. That call gives -5 although "m.ply" does not exist, so the null result
    // pointer is noticed before the file is.
    fs::remove("EXwatermark.txt");
    EXPECT_EQ(Library::Get().extract(L"m.ply", nullptr), -5);
    EXPECT_FALSE(fs::exists("EXwatermark.txt"));  // touched nothing
}

TEST(Extraction, NonAsciiPathIsLoggedAsUtf8) {
    WorkDir dir;
    const std::string utf8Name = "\xE6\xA8\xA1\xE5\x9E\x8B_\xC3\xA9_\xF0\x9F\x98\x80.ply";  // 模型_é_😀.ply
    WriteMarkedMesh(utf8Name, meshmark::EncodeCodeWord(kBits), MeshFormat::PlyBinary);
    // The name mixes characters of three, two and four UTF-8 bytes. Where wchar_t has 16 bits the
    // last one is a surrogate pair, which must become one four-byte sequence in the log.
    const Outcome outcome = Extract(L"\u6a21\u578b_\u00e9_\U0001F600.ply");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(ReadBytes("EXwatermark.txt"), RunLog(utf8Name));
}

TEST(Extraction, UnwritableReportFilesChangeNothing) {
    WorkDir dir;
    WriteMarkedMesh("m.ply", meshmark::EncodeCodeWord(kBits), MeshFormat::PlyBinary);
    // Directories in the way make every open fail, even for root.
    for (const char* name : {"EXwatermark.txt", "EXresult.txt", "SecExWm.txt"}) fs::create_directory(name);
    const Outcome outcome = Extract(L"m.ply");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.text, Widen(kBits));
}

TEST(Extraction, HostStreamsStayUsable) {
    WorkDir dir;
    WriteMarkedMesh("m.ply", meshmark::EncodeCodeWord(kBits), MeshFormat::PlyBinary);
    EXPECT_EQ(Extract(L"m.ply").code, 1);
    // Stream error flags stay set until cleared, so a failed write inside the library would still
    // show here.
    EXPECT_TRUE(std::cout.good());
    EXPECT_TRUE(std::wcout.good());
    EXPECT_TRUE(std::cerr.good());
    ::testing::internal::CaptureStdout();
    // A C stream that has become wide-oriented no longer takes narrow text, so this output also
    // shows that the library's wide message left stdout usable for it.
    std::cout << "host output" << std::endl;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "host output\n");
}

TEST(Extraction, LoadingTheLibraryRegistersTheRenderingModules) {
#ifdef _WIN32
    GTEST_SKIP() << "the DLL links its own copy of VTK, whose factory registry a host cannot "
                    "see; ExportedSymbols checks that the rendering modules are linked in";
#endif
    // Loading the library is what registers the factories, so it has to come before the registry
    // is read.
    Library::Get();
    vtkObjectFactoryCollection* factories = vtkObjectFactory::GetRegisteredFactories();
    bool openGL2 = false;
    factories->InitTraversal();
    while (vtkObjectFactory* factory = factories->GetNextItem()) {
        openGL2 = openGL2 || std::string(factory->GetClassName()) == "vtkRenderingOpenGL2ObjectFactory";
    }
    EXPECT_TRUE(openGL2);
}

#ifndef _WIN32
// A host that writes wide text itself keeps a working std::wcout, although the
// "C" locale cannot encode the message's Chinese characters.
TEST(Extraction, WideHostStreamSurvivesAnUnencodableMessage) {
    WorkDir dir;
    WriteMarkedMesh("m.ply", meshmark::EncodeCodeWord(kBits), MeshFormat::PlyBinary);
    // Loaded before the fork, so that the child inherits the library ready for use.
    Library::Get();
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    // The child is needed because a stream's wide orientation can only be undone by reopening it;
    // the test program's own stdout stays untouched.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Reopening also clears any orientation stdout already has, so that fwide can make it
        // wide.
        if (std::freopen("console.txt", "w", stdout) == nullptr) _exit(3);
        std::fwide(stdout, 1);
        std::wcout << L"before" << std::endl;
        wchar_t* out = nullptr;
        const int code = Library::Get().extract(L"m.ply", &out);
        std::wcout << L"after" << std::endl;
        // _exit skips the exit handlers and the test framework copied from the parent. It flushes
        // nothing either, which is why the lines above end with std::endl.
        _exit(code == 1 && std::wcout.good() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string console = ReadBytes("console.txt");
    EXPECT_EQ(console.rfind("before\n", 0), 0u) << console;
    // Matches only from the colon on, since the characters before it cannot be encoded in this
    // locale.
    EXPECT_NE(console.find(": " + kBits + "\n"), std::string::npos) << console;  // the message itself
    EXPECT_NE(console.find("after\n"), std::string::npos) << console;
}
#else
// A host whose stdout is in UTF-16 mode receives the message as UTF-16 text,
// and its wide stream keeps working.
TEST(Extraction, Utf16HostStreamReceivesTheMessageAsUtf16) {
    WorkDir dir;
    WriteMarkedMesh("m.ply", meshmark::EncodeCodeWord(kBits), MeshFormat::PlyBinary);
    Library::Get();
    std::fflush(stdout);
    const int stdoutFd = _fileno(stdout);
    // Keeps the real stdout open under a second descriptor, so that it can be put back below.
    const int saved = _dup(stdoutFd);
    std::FILE* console = std::fopen("console.txt", "wb");
    ASSERT_NE(console, nullptr);
    _dup2(_fileno(console), stdoutFd);
    const int mode = _setmode(stdoutFd, _O_U16TEXT);
    std::wcout << L"before" << std::endl;
    wchar_t* out = nullptr;
    const int code = Library::Get().extract(L"m.ply", &out);
    std::wcout << L"after" << std::endl;
    const bool good = std::wcout.good();
    // The order matters: buffered text must go out while the descriptor still means the file and
    // is still in UTF-16 mode. Only then are the mode and the descriptor restored, and the checks
    // come last so that their messages reach the real stdout.
    std::fflush(stdout);
    _setmode(stdoutFd, mode);
    _dup2(saved, stdoutFd);
    _close(saved);
    std::fclose(console);
    Library::Get().release(out);

    EXPECT_EQ(code, 1);
    EXPECT_TRUE(good);
    // The text mode turns each newline into "\r\n", in the message as in the host's own lines.
    const std::wstring text = L"before\r\n转换成功: " + Widen(kBits) + L"\r\nafter\r\n";
    std::string utf16;
    for (const wchar_t unit : text) {
        // Low byte first: 转 is U+8F6C and becomes 6C 8F. The comparison covers the whole file, so
        // a byte order mark at its start would fail it.
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>((unit >> 8) & 0xFF);
    }
    EXPECT_EQ(ReadBytes("console.txt"), utf16);
}
#endif

}  // namespace
