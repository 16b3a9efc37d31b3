// Memory that runs out during a call: whatever the call answers must agree
// with meshmark.h. This program replaces the global allocation functions, so
// it calls the library's code linked in, not the shared library.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <gtest/gtest.h>

#include "decode/code_word.h"
#include "entry/extract_watermark.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "model/ply_precheck.h"
#include "model/ply_reader.h"
#include "work_dir.h"

namespace {

// Once an array of `gTriggerBytes` bytes is allocated with new[] on this
// thread, the next allocation on it fails.
thread_local std::size_t gTriggerBytes = 0;
thread_local bool gFailNext = false;
thread_local bool gFailed = false;

void* Allocate(std::size_t size) {
    if (gFailNext) {
        gFailNext = false;
        gFailed = true;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) {
    void* memory = Allocate(size);
    if (gTriggerBytes != 0 && size == gTriggerBytes) {
        gTriggerBytes = 0;
        gFailNext = true;
    }
    return memory;
}
#if defined(__linux__)
// The arrays that readers grow with realloc fail above this many bytes.
thread_local std::size_t gReallocLimit = 0;
thread_local bool gReallocFailed = false;

extern "C" void* realloc(void* memory, std::size_t size) {
    using Realloc = void* (*)(void*, std::size_t);
    static const auto real = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    if (gReallocLimit != 0 && size > gReallocLimit) {
        gReallocFailed = true;
        return nullptr;
    }
    return real(memory, size);
}
#endif

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

const std::string kBits =
    "110100111000111100001111100000111111000000111111100000001111111100000000111111111000000000110101";

// The wide string of the bits is the hand-over: an allocation that fails
// right after it (the console message's) may cost the message, not the answer.
TEST(OutOfMemory, RightAfterTheHandOverTheBitsStand) {
    meshmark::testing::WorkDir dir;
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, meshmark::EncodeCodeWord(kBits), reason)) << reason;
    ASSERT_TRUE(meshmark::WriteMesh(mesh, "m.ply", meshmark::MeshFormat::PlyBinary));

    wchar_t* out = nullptr;
    gTriggerBytes = (kBits.size() + 1) * sizeof(wchar_t);
    const int code = meshmark::ExtractWatermark(L"m.ply", &out);
    const bool failed = gFailed;
    gTriggerBytes = 0;
    gFailNext = gFailed = false;

    ASSERT_TRUE(failed) << "the call never handed the bits over, or allocated nothing after";
    ASSERT_NE(out, nullptr);
    const std::wstring text = out;
    delete[] out;
    if (code == 1) {
        EXPECT_EQ(text, std::wstring(kBits.begin(), kBits.end()));
    } else {
        EXPECT_EQ(code, -5);
        EXPECT_EQ(text, L"s") << "-5 hands back the placeholder, not the bits";
    }
}

#if defined(__linux__)
// Memory that runs out while the reader stores the points must not end the
// reading: a file cut short is still refused as damaged, not reported as
// memory that ran out.
TEST(OutOfMemory, StoringPointsKeepsCheckingThePlyFile) {
    const int points = 1000000;
    std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(points) +
                        "\nproperty float x\nproperty float y\nproperty float z\n"
                        "element face 1000\nproperty list uchar int vertex_indices\nend_header\n";
    bytes.append(static_cast<std::size_t>(points) * 12, '\0');
    for (int face = 0; face < 10; ++face) {  // 10 of the 1000 faces the header counts
        bytes += '\3';
        for (const std::int32_t index : {0, 1, 2}) bytes.append(reinterpret_cast<const char*>(&index), 4);
    }
    const std::string expected = meshmark::PlyBytesProblem(bytes);
    ASSERT_FALSE(expected.empty());

    gReallocLimit = std::size_t(4) << 20;
    const meshmark::PlyReading reading = meshmark::ReadPly(bytes);
    const bool failed = gReallocFailed;
    gReallocLimit = 0;
    gReallocFailed = false;

    ASSERT_TRUE(failed) << "storing the points never ran out of memory";
    EXPECT_EQ(reading.status, meshmark::PlyReadStatus::Refused);
    EXPECT_EQ(reading.problem, expected);

    // The same file whole: the status says that memory ran out.
    bytes.resize(bytes.size() - 10 * 13);
    bytes.replace(bytes.find("face 1000"), 9, "face 0000");
    ASSERT_EQ(meshmark::PlyBytesProblem(bytes), "");
    gReallocLimit = std::size_t(4) << 20;
    const meshmark::PlyReading whole = meshmark::ReadPly(bytes);
    gReallocLimit = 0;
    gReallocFailed = false;
    EXPECT_EQ(whole.status, meshmark::PlyReadStatus::OutOfMemory);
    EXPECT_EQ(whole.mesh, nullptr);
}
#endif

}  // namespace
