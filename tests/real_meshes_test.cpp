// Real meshes that nobody on the team made, read from the shared data folder
// when it is present.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <zlib.h>

#include <gtest/gtest.h>

#include "analysis/watermark_text.h"
#include "decode/code_word.h"
#include "library_loader.h"
#include "mesh_folder.h"
#include "model/load_model.h"
#include "model/read_mesh.h"
#include "reading/reading_trace.h"
#include "test_meshes.h"
#include "reordered_polygons.h"
#include "thread_counts.h"
#include "trace_text.h"
#include "marking/mesh_writer.h"
#include "marking/watermark_mesh.h"
#include "marking/writable_mesh.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::testing::MeshFolder;
using meshmark::testing::Library;
using meshmark::testing::WorkDir;

// Unpacks the gzipped file `source` into `target`; zlib rather than a gzip
// program, which a Windows host does not have.
bool Gunzip(const fs::path& source, const fs::path& target) {
    // zlib's gzopen also accepts a file that is not gzipped and then hands its bytes through
    // unchanged.
    gzFile in = gzopen(source.string().c_str(), "rb");
    if (in == nullptr) return false;
    std::ofstream out(target, std::ios::binary);
    char buffer[1 << 16];
    // Stays outside the loop because its last value matters afterwards: gzread gives the number of
    // bytes, 0 at the end of the data and -1 on an error.
    int got;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0) out.write(buffer, got);
    const bool complete = got == 0;
    // A file cut off in the middle of its gzip stream can still end the loop with 0; gzclose then
    // reports Z_BUF_ERROR, so both results are needed.
    const bool closed = gzclose(in) == Z_OK;
    // Closed before good() is asked, since the last buffered bytes are written here and a full
    // disk would show no earlier.
    out.close();
    return complete && closed && out.good();
}

// The mesh at `relative`, unpacked into the working directory if gzipped;
// empty when the data folder is absent.
std::string Fetch(const std::string& relative) {
    const fs::path source = MeshFolder() / relative;
    if (!fs::exists(source)) return {};
    if (source.extension() != ".gz") return source.string();
    // stem() drops the folder and the last extension, so "stl/occt_head.stl.gz" becomes
    // "occt_head.stl" and the type can still be told from the name. The result is relative and
    // lands in the current directory, so callers set up their WorkDir first.
    const std::string target = source.stem().string();
    return Gunzip(source, target) ? target : std::string();
}

// Runs the library's extract on `path` and returns its code, dropping what it prints. Each byte is
// widened by itself, so the path has to be plain ASCII. `out` starts as null so that release gets
// a defined value even if extract never sets it.
int Extract(const std::string& path) {
    const std::wstring wide(path.begin(), path.end());
    wchar_t* out = nullptr;
    ::testing::internal::CaptureStdout();
    const int code = Library::Get().extract(wide.c_str(), &out);
    ::testing::internal::GetCapturedStdout();
    Library::Get().release(out);
    return code;
}

// Checks the return code alone: -1 for a mesh refused for too few points, 0 or 1 for one that was
// judged. Nothing is embedded here, so either verdict passes for the larger meshes.
TEST(RealMeshes, SmallMeshesAreRejectedAndLargerOnesReachAVerdict) {
    WorkDir dir;
    struct Case {
        const char* file;
        bool enoughPoints;  // more than 40000 points after cleaning
    };
    const Case cases[] = {
        {"ply/bunny_zipper_bin.ply", false},   {"ply/bunny_zipper_ascii.ply", false},
        {"stl/bunny_bin.stl", false},          {"stl/occt_TR12J_OCC64K.stl", false},
        {"ply/horse_binBE.ply", true},         {"ply/lucy_50k.ply", true},
        {"ply/cgal_refined_elephant.ply", true}, {"ply/dragon_vrip_res2_ascii.ply.gz", true},
        {"stl/horse.stl", true},               {"stl/occt_head.stl.gz", true},
    };
    for (const Case& c : cases) {
        const std::string path = Fetch(c.file);
        // GTEST_SKIP returns from the whole test, so the first file that cannot be fetched also
        // ends the cases after it.
        if (path.empty()) GTEST_SKIP() << "no shared mesh data";
        const int code = Extract(path);
        if (c.enoughPoints) {
            EXPECT_TRUE(code == 0 || code == 1) << c.file << " gave " << code;
        } else {
            EXPECT_EQ(code, -1) << c.file;
        }
    }
}

// Real meshes, as they come and with their faces shuffled, read alike under
// every permutation whatever the number of threads; the dragon is large
// enough for every pass to split eight ways.
TEST(RealMeshes, ThreadsChangeNoStageOfTheReading) {
    WorkDir dir;
    const std::vector<meshmark::CornerPermutation> every(meshmark::kCornerPermutations.begin(),
                                                         meshmark::kCornerPermutations.end());
    for (const char* file : {"ply/horse_binBE.ply", "ply/dragon_vrip_bin.ply.gz"}) {
        const std::string path = Fetch(file);
        if (path.empty()) GTEST_SKIP() << "no shared mesh data";
        const meshmark::LoadedModel model = meshmark::LoadModel(path);
        ASSERT_EQ(model.status, meshmark::ModelLoadStatus::Loaded) << file;
        for (const bool shuffled : {false, true}) {
            const auto mesh = shuffled ? meshmark::testing::ShuffledPolygons(model.mesh) : model.mesh;
            // Taken anew for each file and face order: shuffled and unshuffled readings are not
            // compared with each other, just one thread against several on the same mesh.
            std::vector<std::string> expected;
            {
                // The surrounding braces end `one` before the loop below chooses other thread
                // counts, so two choices never overlap.
                const meshmark::testing::ChosenThreads one(1);
                for (const auto& trace : meshmark::TraceReadings(mesh, every)) {
                    // Two empty traces would compare equal and prove nothing, so the baseline must
                    // hold points.
                    EXPECT_FALSE(trace.points.empty()) << file;
                    expected.push_back(meshmark::testing::DescribeTrace(trace));
                }
            }
            for (const unsigned threads : meshmark::testing::kThreadCounts) {
                const meshmark::testing::ChosenThreads chosen(threads);
                const auto readings = meshmark::TraceReadings(mesh, every);
                // Has to stop the test on a mismatch, because the loop below indexes both vectors
                // with the same k.
                ASSERT_EQ(readings.size(), expected.size());
                for (std::size_t k = 0; k < readings.size(); ++k) {
                    EXPECT_EQ(meshmark::testing::DescribeTrace(readings[k]), expected[k])
                        << file << (shuffled ? ", shuffled, " : ", ") << threads << " threads";
                }
            }
        }
    }
}

TEST(RealMeshes, MarkEmbeddedInARealMeshReadsBack) {
    WorkDir dir;
    const std::string path = Fetch("ply/horse_binBE.ply");  // one point of highest valence
    if (path.empty()) GTEST_SKIP() << "no shared mesh data";
    const std::string bits = meshmark::TextToBits("horse 2026");
    const auto model = meshmark::LoadModel(path);
    ASSERT_EQ(model.status, meshmark::ModelLoadStatus::Loaded);
    std::string reason;
    // The mark goes into model.mesh itself, the same mesh that is written below; the const on
    // `model` does not reach what its mesh pointer refers to.
    ASSERT_TRUE(meshmark::EmbedCodeWord(model.mesh, meshmark::EncodeCodeWord(bits), reason)) << reason;

    // Binary STL keeps no point list and repeats the corners of each triangle as 32-bit floats, so
    // that round also shows that the mark survives the loss of shared points. PLY keeps points and
    // faces apart.
    for (const auto format : {meshmark::MeshFormat::PlyBinary, meshmark::MeshFormat::StlBinary}) {
        const std::string out = format == meshmark::MeshFormat::PlyBinary ? "marked.ply" : "marked.stl";
        ASSERT_TRUE(meshmark::WriteMesh(model.mesh, out, format));
        EXPECT_EQ(Extract(out), 1) << out;
        // The text file has a fixed name, so it is read right after the Extract call it belongs
        // to, before the next format is tried.
        EXPECT_EQ(meshmark::testing::ReadBytes("SecExWm.txt"), meshmark::testing::Lines({bits})) << out;
    }
}

// Embeds one code word in meshes where several points tie, then checks it twice: through the
// library's single answer for the file, and by reading the word around each tied point of the
// reloaded mesh.
TEST(RealMeshes, TiedPointsWithOverlappingGroupsAreMarkedAroundEveryOne) {
    WorkDir dir;
    const std::string bits = meshmark::TextToBits("tied 2026");
    const std::string coded = meshmark::EncodeCodeWord(bits);
    for (const char* file : {"ply/lucy_50k.ply", "ply/cgal_refined_elephant.ply", "stl/UltimakerRobot_support.stl.gz",
                             "stl/occt_head.stl.gz"}) {
        const std::string path = Fetch(file);
        if (path.empty()) GTEST_SKIP() << "no shared mesh data";
        const auto model = meshmark::LoadModel(path);
        ASSERT_EQ(model.status, meshmark::ModelLoadStatus::Loaded) << file;
        const meshmark::WritableMesh writable = meshmark::MakeWritable(model.mesh);
        const meshmark::EmbedResult result = meshmark::EmbedWatermark(writable.mesh, coded);
        ASSERT_TRUE(result.ok) << file << ": " << result.reason;
        // This and the next check guard the premise: without a tie, or without polygons belonging
        // to more than one group, the file would not exercise the overlap at all.
        EXPECT_GT(result.points.size(), 1u) << file;
        EXPECT_GT(result.sharedPolygons, 0u) << file;

        ASSERT_TRUE(meshmark::WriteMesh(writable.mesh, "marked.ply", meshmark::MeshFormat::PlyBinary));
        EXPECT_EQ(Extract("marked.ply"), 1) << file;
        EXPECT_EQ(meshmark::testing::ReadBytes("SecExWm.txt"), meshmark::testing::Lines({bits})) << file;
        const auto back = meshmark::LoadModel("marked.ply");
        const std::vector<std::string> words = meshmark::CodeWordsAroundTiedPoints(back.mesh);
        // One word per marked point, so a tie that was lost or gained on the way through the file
        // shows as a different count, even if the remaining words are right.
        EXPECT_EQ(words.size(), result.points.size()) << file;
        for (const std::string& word : words) EXPECT_EQ(word, coded) << file;
    }
}

// The exact cleaning against VTK's filter on every mesh of the data folder,
// damaged ones included, as each is read for extraction.
TEST(RealMeshes, EveryMeshCleansAsVtksFilterCleansIt) {
    WorkDir dir;
    if (!fs::exists(MeshFolder())) GTEST_SKIP() << "no shared mesh data";
    for (const auto& entry : fs::recursive_directory_iterator(MeshFolder())) {
        if (!entry.is_regular_file()) continue;
        // Forward slashes on each platform, so failure messages name a mesh the same way
        // everywhere.
        const std::string relative = fs::relative(entry.path(), MeshFolder()).generic_string();
        const std::string path = Fetch(relative);
        // Judged by the path Fetch returned, not by the folder entry: a gzipped mesh goes by its
        // inner extension, such as .stl.
        const meshmark::ModelType type = meshmark::ModelTypeOfPath(path);
        if (type == meshmark::ModelType::Unsupported) continue;
        // No load status is asserted, so whatever was read from a damaged file goes through both
        // cleanings and has to come out the same.
        const meshmark::MeshRead read = meshmark::ReadMesh(type, path);
        vtkSmartPointer<vtkPolyData> fast = meshmark::CleanMesh(read.mesh);
        // The filter is kept in a variable because GetOutput() returns a plain pointer whose data
        // the filter owns.
        auto vtk = meshmark::CleanMeshWithVtk(read.mesh);
        EXPECT_EQ(meshmark::testing::MeshDifference(fast, vtk->GetOutput()), "") << relative;
        // The test on the entry's own extension matters: for a mesh that is not gzipped, `path` is
        // the file in the shared data folder, which must not be deleted.
        if (entry.path().extension() == ".gz") fs::remove(path);  // the unpacked copy in the work dir
    }
}

}  // namespace
