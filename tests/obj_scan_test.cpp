// The OBJ reader's fast number and index scanning against the sscanf
// reference it stands in for: tricky texts, random texts, every line of real
// and generated OBJ files, and a locale whose decimal point is a comma.
#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "decimal_comma_locale.h"
#include "obj_scan_compare.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "vtkExt/vtkOBJReader2.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::testing::LineDifference;
using vtkOBJReader2Scan::Scanner;

// Texts on which the two readings could part: every shape the fast path
// decides, and next to each the ones it must leave to sscanf.
const char* const kTrickyTexts[] = {
    "", " ", "\t\n", "1 2 3", "1.5 -2.5e3 +4", "  0.1\t0.2\n0.3", "1 2 3 4 5 6", "1 2", "1",
    "1. .5 -.5", ". 1 2", "-", "+", "+-1 2 3", "-+1 2 3", "++1 2 3", "1e 2 3", "1e+ 2 3", "1e5x 2 3", "1E-3 2e+2 3",
    "0x1p3 2 3", "0X1.8P1 2 3", "inf 1 2", "-inf 1 2", "nan 1 2", "NAN(123) 1 2", "infinity 1 2",
    "1.5.3 2 3", "1,5 2,5 3,5", "1e-50 1 2", "-1e-50 1 2", "1e50 1 2", "1.4e-45 1 2", "1e-40 1 2",
    "3.4028235e38 1 2", "3.4028236e38 1 2", "340282356779733661637539395458142568448 1 2",
    "1\r2 3", "1 2 3\r", "\r1 2 3", "\v1 2 3", "\f1 2 3", "1\v2\f3",
    "123456789012345678901234567890 1 2", "0.000000000000000000000000000000000001 1 2",
    "1.00000005960464477539062500000000001 1 2", "1.000000059604644775390625 1 2", "16777217 1 2",
    "00001.50000 1 2", "1e0000000000000000000000001 1 2", "-0 -0.0 0", "1-2 3 4", "1/2/3 4 5",
    "1\xa0" "2 3", "\xa0" "1 2 3",
    // Index tokens.
    "1", "-1", "+1", "0", "-0", "1/2", "1//3", "1/2/3", "-1/-2/-3", "+1/+2/+3", "1/2/", "1//", "1/", "//1", "/1",
    "1/ 2", "1/2 /3", "1 /2", "1// 3", "1/2/ 3", "1/x", "1//x", "1/2/x", "1x", "1/2x", "1//2/3", "1/2/3/4",
    "1/2//3", "123456789", "1234567890", "2147483647", "2147483648", "-2147483648", "-2147483649",
    "99999999999999999999", "0000000001", "000000001/000000002/000000003", "\r1", "1\r", "1/\r2", "\\\n",
    "1 \\\n", "1\\", "f 1 2 3", "1/2/3 4/5/6 7/8/9", "1//2 3//4 5//6", "-3/-3 -2/-2 -1/-1",
};

TEST(ObjScan, FastPathEqualsScanfOnTrickyTexts) {
    const Scanner scanner;
    for (const char* text : kTrickyTexts) EXPECT_EQ(LineDifference(scanner, text), "");
}

// sscanf rounds as the host's floating-point environment says; so must the
// fast path, in every mode a host may have chosen.
TEST(ObjScan, FastPathEqualsScanfInEveryRoundingMode) {
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const Scanner scanner;
        const std::string difference = LineDifference(scanner, "-0.1 -0.7 3.3");
        std::string tricky;
        for (const char* text : kTrickyTexts) tricky += LineDifference(scanner, text);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(difference, "") << mode;
        EXPECT_EQ(tricky, "") << mode;
    }
}

TEST(ObjScan, ScansAsScanfDoes) {
    const Scanner scanner;
    float v[3];
    ASSERT_TRUE(scanner.ScanFloats(" 0.1 -2.5e3\t+4 junk", 3, v));
    EXPECT_EQ(v[0], 0.1f);  // the float nearest 0.1, not the double
    EXPECT_EQ(v[1], -2500.0f);
    EXPECT_EQ(v[2], 4.0f);
    EXPECT_FALSE(scanner.ScanFloats("1 2", 3, v));
    ASSERT_TRUE(scanner.ScanFloats("0x1p3 inf 1", 3, v));
    EXPECT_EQ(v[0], 8.0f);
    EXPECT_TRUE(std::isinf(v[1]));

    vtkOBJReader2Scan::Corner corner;
    ASSERT_TRUE(scanner.ScanCorner(vtkOBJReader2Scan::IndexCommand::Face, "-1//7 2", corner));
    EXPECT_EQ(corner.vertex, -1);
    EXPECT_FALSE(corner.hasTexture);
    EXPECT_EQ(corner.normal, 7);
    ASSERT_TRUE(scanner.ScanCorner(vtkOBJReader2Scan::IndexCommand::Face, "1/ 2", corner));  // %d skips the space
    EXPECT_EQ(corner.texture, 2);
    EXPECT_FALSE(scanner.ScanCorner(vtkOBJReader2Scan::IndexCommand::Face, "x1", corner));
}

// Texts made of the pieces that numbers and tokens are made of, in any order.
TEST(ObjScan, FastPathEqualsScanfOnRandomTexts) {
    const char* const pieces[] = {"0", "1", "7", "9", "12", "0000", "99999", "123456789", ".", ".", "e", "E", "+",
                                  "-", "/", "/", "//", " ", " ", "\t", "\n", "\r", "x", "p", "inf", "nan", ",",
                                  "\\", "e38", "e-45", "1e", "2147483648"};
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    const Scanner scanner;
    int differences = 0;
    for (int i = 0; i < 200000 && differences < 10; ++i) {
        std::string text;
        for (int k = length(random); k > 0; --k) text += pieces[piece(random)];
        const std::string difference = LineDifference(scanner, text.c_str());
        if (!difference.empty()) {
            ADD_FAILURE() << difference;
            ++differences;
        }
    }
}

// Every line of an OBJ file, split into its command word and argument text as
// the reader splits it; the number of lines compared.
int CompareLinesOfFile(const fs::path& path) {
    const Scanner scanner;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    int compared = 0;
    while (std::getline(file, line)) {
        line += '\n';
        const std::size_t word = line.find_first_not_of(" \t\n");
        if (word == std::string::npos) continue;
        const std::size_t wordEnd = line.find_first_of(" \t\n", word);
        const std::string command = line.substr(word, wordEnd - word);
        if (command != "v" && command != "vt" && command != "vn" && command != "p" && command != "l" && command != "f") {
            continue;
        }
        const std::string difference = LineDifference(scanner, line.c_str() + wordEnd + 1);
        EXPECT_EQ(difference, "") << path << " line " << line;
        if (!difference.empty()) break;
        ++compared;
    }
    return compared;
}

TEST(ObjScan, FastPathEqualsScanfOnEveryLineOfObjFiles) {
    const meshmark::testing::TemporaryFolder written;
    const fs::path& dir = written.path();
    const auto mesh = meshmark::MakeSampleMesh(3000);
    const meshmark::ObjStyle styles[] = {
        {meshmark::ObjCorners::Plain, false, false},
        {meshmark::ObjCorners::VertexTextureNormal, true, false},
        {meshmark::ObjCorners::VertexNormal, false, true},
    };
    int style = 0;
    for (const meshmark::ObjStyle& objStyle : styles) {
        const fs::path path = dir / ("sample" + std::to_string(style++) + ".obj");
        ASSERT_TRUE(meshmark::WriteMesh(mesh, path.string(), meshmark::MeshFormat::Obj, objStyle));
        EXPECT_GT(CompareLinesOfFile(path), 3000);
    }
    const char* folder = std::getenv("MESHMARK_MESH_DIR");
    const fs::path objFolder = fs::path(folder == nullptr ? MESHMARK_TEST_MESH_DIR : folder) / "obj";
    if (!fs::is_directory(objFolder)) return;
    for (const auto& entry : fs::directory_iterator(objFolder)) {
        if (entry.path().extension() != ".obj") continue;
        EXPECT_GT(CompareLinesOfFile(entry.path()), 1000) << entry.path();
    }
}

// The fast path assumes '.' as decimal point; under a decimal comma sscanf
// reads "1,5" as one number and "1.5" as two, and so must the reader.
TEST(ObjScan, DecimalCommaLocaleIsHonoured) {
    const meshmark::testing::DecimalCommaLocale locale;
    if (locale.name() == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";

    const Scanner scanner;
    for (const char* text : kTrickyTexts) EXPECT_EQ(LineDifference(scanner, text), "") << locale.name();
    float v[3];
    EXPECT_TRUE(scanner.ScanFloats("1,5 2,5 -3,5", 3, v));
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[2], -3.5f);
    EXPECT_FALSE(scanner.ScanFloats("1.5 2.5 3.5", 3, v));  // "1" and ".5": no third number

    const fs::path path = meshmark::testing::ProgramFolder() / "decimal_comma.obj";
    std::ofstream(path) << "v 1,5 2 3\nv 4 5,25 6\nv 7 8 9\nf 1 2 3\n";
    auto reader = vtkSmartPointer<vtkOBJReader2>::New();
    reader->SetFileName(path.string().c_str());
    reader->Update();
    ASSERT_EQ(reader->GetOutput()->GetNumberOfPoints(), 3);
    double p[3];
    reader->GetOutput()->GetPoint(1, p);
    EXPECT_EQ(p[1], 5.25);
    reader->GetOutput()->GetPoint(0, p);
    EXPECT_EQ(p[0], 1.5);
}

}  // namespace
