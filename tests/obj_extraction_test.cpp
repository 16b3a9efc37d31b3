// The exported function on OBJ forms of a watermarked mesh, called through the
// built shared library: every form gives what the PLY and STL forms give.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/code_word.h"
#include "library_loader.h"
#include "mesh_folder.h"
#include "model/load_model.h"
#include "marking/mesh_writer.h"
#include "marking/obj_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::testing::MeshFolder;
using meshmark::MeshFormat;
using meshmark::ObjCorners;
using meshmark::ObjStyle;
using meshmark::testing::Library;
using meshmark::testing::ReadBytes;
using meshmark::testing::WorkDir;

// The 96 data bits; EncodeCodeWord adds the parity characters that make the 103-character word to
// embed.
const std::string kBits =
    "011010010011110000101101110001011010011100001111010101010011001111000011100101100110100101011010";

struct Outcome {
    int code = 0;
    std::wstring text;       // the output string, empty when null
    std::string resultFile;  // "EXresult.txt", empty when not written
};

Outcome Extract(const std::string& path) {
    // Removing the file of an earlier call first means that a result file found afterwards was
    // written by this one.
    fs::remove("EXresult.txt");
    // Widening byte by byte is right only for ASCII paths, which the names used here are.
    const std::wstring wide(path.begin(), path.end());
    // Starts as null, so a call that sets no string leaves the text of the outcome empty.
    wchar_t* out = nullptr;
    ::testing::internal::CaptureStdout();
    Outcome outcome;
    outcome.code = Library::Get().extract(wide.c_str(), &out);
    ::testing::internal::GetCapturedStdout();
    if (out != nullptr) outcome.text = out;
    // The string belongs to the library and goes back through its own export, after the text has
    // been copied.
    Library::Get().release(out);
    if (fs::exists("EXresult.txt")) outcome.resultFile = ReadBytes("EXresult.txt");
    return outcome;
}

struct ObjForm {
    const char* name;
    ObjStyle style;
};

// The first flag of a style goes with the names that say negative, the second with those that say
// crlf. The name vn.OBJ also takes the upper-case ending through the export.
const ObjForm kObjForms[] = {
    {"plain.obj", {ObjCorners::Plain, false, false}},
    {"vtn.obj", {ObjCorners::VertexTextureNormal, false, false}},
    {"vn.OBJ", {ObjCorners::VertexNormal, false, false}},
    {"negative.obj", {ObjCorners::Plain, true, false}},
    {"crlf.obj", {ObjCorners::Plain, false, true}},
    {"vtn_negative_crlf.obj", {ObjCorners::VertexTextureNormal, true, true}},
    {"vn_negative.obj", {ObjCorners::VertexNormal, true, false}},
};

// Writes `mesh` as PLY, STL and every OBJ form, and expects one outcome of all.
void ExpectSameOutcomeFromEveryForm(vtkPolyData* mesh, int expectedCode) {
    // The PLY outcome is the reference for all the others. A failed ASSERT leaves only this
    // function, and the calling test goes on after it.
    ASSERT_TRUE(meshmark::WriteMesh(mesh, "m.ply", MeshFormat::PlyBinary));
    const Outcome ply = Extract("m.ply");
    EXPECT_EQ(ply.code, expectedCode);
    // Without a result file here, the comparisons below could succeed with nothing but empty
    // strings on both sides.
    ASSERT_FALSE(ply.resultFile.empty());

    ASSERT_TRUE(meshmark::WriteMesh(mesh, "m.stl", MeshFormat::StlBinary));
    const Outcome stl = Extract("m.stl");
    EXPECT_EQ(stl.code, ply.code);
    EXPECT_EQ(stl.text, ply.text);
    EXPECT_EQ(stl.resultFile, ply.resultFile);

    for (const ObjForm& form : kObjForms) {
        ASSERT_TRUE(meshmark::WriteMesh(mesh, form.name, MeshFormat::Obj, form.style)) << form.name;
        const Outcome obj = Extract(form.name);
        EXPECT_EQ(obj.code, ply.code) << form.name;
        EXPECT_EQ(obj.text, ply.text) << form.name;
        EXPECT_EQ(obj.resultFile, ply.resultFile) << form.name;
    }
}

TEST(ObjExtraction, EveryObjFormGivesTheBitsOfPlyAndStl) {
    WorkDir dir;
    // 44100 points are above the 40000 that a model must exceed to load.
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, meshmark::EncodeCodeWord(kBits), reason)) << reason;
    ExpectSameOutcomeFromEveryForm(mesh, 1);
    // The helper compares the forms only with one another, so this ties the text to the bits that
    // were embedded. The file is the one the helper left in the work folder.
    EXPECT_EQ(Extract("vtn_negative_crlf.obj").text, std::wstring(kBits.begin(), kBits.end()));
}

TEST(ObjExtraction, RejectedCodeWordIsRejectedFromEveryForm) {
    WorkDir dir;
    std::string coded = meshmark::EncodeCodeWord(kBits);
    // Index 4 is position 5 = 4 + 1, covered by checks 1 and 4. A flipped parity character would
    // be repaired and the word accepted.
    coded[4] = coded[4] == '0' ? '1' : '0';  // a data character: two checks fail
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, coded, reason)) << reason;
    // Code 0 means a word was read but rejected. The helper still expects a result file in this
    // case.
    ExpectSameOutcomeFromEveryForm(mesh, 0);
}

TEST(ObjExtraction, DamagedObjFileEndsWithTooFewPoints) {
    WorkDir dir;
    auto mesh = meshmark::MakeSampleMesh(44100);
    std::string reason;
    ASSERT_TRUE(meshmark::EmbedCodeWord(mesh, meshmark::EncodeCodeWord(kBits), reason)) << reason;
    ASSERT_TRUE(meshmark::WriteMesh(mesh, "m.obj", MeshFormat::Obj));
    // The bad face is added after a complete, valid model, so the points before it would be enough
    // to load. Expecting -1 shows that one bad line at the end costs the whole file.
    const std::string text = ReadBytes("m.obj");
    struct Case {
        const char* what;
        std::string text;
    };
    // OBJ indices count from 1, so 0 names no point, and 99999999 is far beyond the 44100 points
    // written.
    const Case cases[] = {
        {"a bad token", text + "f 1 2 x\n"},
        {"an index beyond the points", text + "f 1 2 99999999\n"},
        {"an index of 0", text + "f 0 1 2\n"},
    };
    for (const Case& c : cases) {
        meshmark::testing::WriteBytes("bad.obj", c.text);
        EXPECT_EQ(Extract("bad.obj").code, -1) << c.what;
    }
}

// A real model (one whose point of highest valence is unique, so it can carry
// a mark), marked and written in every form.
TEST(ObjExtraction, MarkedRealModelReadsBackFromEveryForm) {
    const fs::path source = MeshFolder() / "ply" / "horse_binBE.ply";
    // The mesh data may be absent on a machine, which skips the test and doesn't fail it.
    if (!fs::exists(source)) GTEST_SKIP() << "no shared mesh data";
    WorkDir dir;
    const auto model = meshmark::LoadModel(source.string());
    ASSERT_EQ(model.status, meshmark::ModelLoadStatus::Loaded);
    std::string reason;
    // The mark goes into the mesh as loaded, with its equal points already merged, and that mesh
    // is then written in every form.
    ASSERT_TRUE(meshmark::EmbedCodeWord(model.mesh, meshmark::EncodeCodeWord(kBits), reason)) << reason;
    ExpectSameOutcomeFromEveryForm(model.mesh, 1);
}

}  // namespace
