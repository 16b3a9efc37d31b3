// A model that another process changes while the library reads it: cut short,
// overwritten in place, replaced by another file or by a FIFO, in a loop
// beside calls in a loop. Whatever a call sees, it answers from what it read;
// none may crash, hang or read past its memory (the sanitizer build runs this
// too).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>
#include <vtkObject.h>

#include "decode/code_word.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "library_loader.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::MeshFormat;
using meshmark::testing::Library;
using meshmark::testing::ReadBytes;
using meshmark::testing::WorkDir;
using meshmark::testing::WriteBytes;


std::string MarkedBytes(const std::string& name, MeshFormat format) {
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    EXPECT_TRUE(meshmark::EmbedCodeWord(mesh, meshmark::EncodeCodeWord(std::string(96, '1')), reason)) << reason;
    EXPECT_TRUE(meshmark::WriteMesh(mesh, "source-" + name, format));
    return ReadBytes("source-" + name);
}

// Changes `name` until told to stop, each change chosen at random.
void Meddle(const std::string& name, const std::string& whole, const std::atomic<bool>& stop) {
    std::mt19937 random(12345);
    while (!stop) {
        const std::size_t cut = random() % (whole.size() + 1);
        std::error_code ignored;
        switch (random() % 5) {
            case 0:  // replaced whole by a new file
                fs::remove("next-" + name, ignored);
                WriteBytes("next-" + name, whole);
                fs::rename("next-" + name, name, ignored);
                break;
            case 1:  // cut short in place
                fs::resize_file(name, cut, ignored);
                break;
            case 2: {  // overwritten in place from some offset on
                if (!fs::is_regular_file(name, ignored)) break;
                std::FILE* file = std::fopen(name.c_str(), "r+b");
                if (file == nullptr) break;
                std::fseek(file, static_cast<long>(cut), SEEK_SET);
                const std::string noise(std::min<std::size_t>(4096, whole.size() - cut), static_cast<char>(random()));
                std::fwrite(noise.data(), 1, noise.size(), file);
                std::fclose(file);
                break;
            }
            case 3:  // replaced by its own prefix
                fs::remove("next-" + name, ignored);
                WriteBytes("next-" + name, whole.substr(0, cut));
                fs::rename("next-" + name, name, ignored);
                break;
            case 4:  // replaced by a FIFO, which nobody ever writes
#ifndef _WIN32
                fs::remove("fifo-" + name, ignored);
                if (::mkfifo(("fifo-" + name).c_str(), 0600) == 0) fs::rename("fifo-" + name, name, ignored);
#endif
                break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 3000));
    }
}

TEST(Race, AModelChangedUnderneathNeverTakesTheHostDown) {
    WorkDir dir;
    vtkObject::GlobalWarningDisplayOff();  // the readers' complaints about cut files are expected
    const struct {
        const char* name;
        MeshFormat format;
    } forms[] = {{"m.ply", MeshFormat::PlyBinary}, {"a.ply", MeshFormat::PlyAscii}, {"m.stl", MeshFormat::StlBinary},
                 {"a.stl", MeshFormat::StlAscii}, {"m.obj", MeshFormat::Obj}};
    for (const auto& form : forms) {
        const std::string whole = MarkedBytes(form.name, form.format);
        WriteBytes(form.name, whole);
        std::atomic<bool> stop{false};
        std::thread meddler(Meddle, form.name, whole, std::cref(stop));
        const std::wstring path(form.name, form.name + std::string(form.name).size());
        int calls = 0;
        int read = 0;
        // A while, and enough calls to meet the file in many states, however slow a call is.
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
             std::chrono::steady_clock::now() < end || calls < 20; ++calls) {
            wchar_t* out = nullptr;
            ::testing::internal::CaptureStdout();
            // A call that hangs ends the test program, naming the form.
            auto call = std::async(std::launch::async, [&] { return Library::Get().extract(path.c_str(), &out); });
            if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                std::fprintf(stderr, "%s: a call gave no answer after 20 seconds\n", form.name);
                std::_Exit(1);
            }
            const int code = call.get();
            ::testing::internal::GetCapturedStdout();
            Library::Get().release(out);
            EXPECT_TRUE(code == 1 || code == 0 || code == -1 || code == -4) << form.name << ": " << code;
            read += code == 1;
        }
        stop = true;
        meddler.join();
        std::printf("%s: %d calls, %d read the mark\n", form.name, calls, read);
    }
}

}  // namespace
