#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkPLYReader.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtksys/SystemTools.hxx>

#include "mesh_folder.h"
#include "model/load_model.h"
#include "model/ply_precheck.h"
#include "model/read_mesh.h"
#include "ply_body.h"
#include "test_meshes.h"
#include "work_dir.h"

namespace {

using meshmark::testing::DescribeMesh;

using meshmark::ModelLoadStatus;
using meshmark::PlyFileIsSafe;

using meshmark::testing::Body;
using meshmark::testing::Encoding;
using meshmark::testing::Fill;
using meshmark::testing::FormatName;
using meshmark::testing::kEncodings;
using meshmark::testing::Ply;

const std::string kVertexXyz = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
const std::string kFaceList = "element face 1\nproperty list uchar int vertex_indices\n";

void TriangleVertices(Body& b) { b(0.f)(0.f)(0.f).Line()(1.f)(0.f)(0.f).Line()(0.f)(1.f)(0.f).Line(); }

Fill TriangleWithFace(int a, int b, int c) {
    return [=](Body& body) {
        TriangleVertices(body);
        body(std::uint8_t{3})(a)(b)(c).Line();
    };
}

// A tetrahedron: four points, four faces.
std::string Tetrahedron(Encoding encoding) {
    const std::string elements =
        "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 4\nproperty list uchar int vertex_indices\n";
    return Ply(encoding, elements, [](Body& b) {
        b(0.f)(0.f)(0.f).Line()(1.f)(0.f)(0.f).Line()(0.f)(1.f)(0.f).Line()(0.f)(0.f)(1.f).Line();
        const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
        for (const auto& f : faces) b(std::uint8_t{3})(f[0])(f[1])(f[2]).Line();
    });
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (meshmark::testing::ProgramFolder() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A file of the table tests: its elements and their data, in the encodings it is tried in.
struct PlyCase {
    const char* name;
    std::string elements;
    Fill fill;
    bool ascii = true;
    bool binary = true;

    bool WrittenIn(Encoding encoding) const { return encoding == Encoding::Ascii ? ascii : binary; }
};

std::string ReadUnchecked(const std::string& path) {
    auto reader = vtkSmartPointer<vtkPLYReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    return DescribeMesh(reader->GetOutput());
}

std::string ReadThroughLoader(const std::string& path) {
    return DescribeMesh(meshmark::ReadMesh(meshmark::ModelType::Ply, path).mesh);
}

TEST(PlyPrecheck, WellFormedFilesPassAndReadAsWithoutTheCheck) {
    const PlyCase cases[] = {
        {"plain triangle", kVertexXyz + kFaceList, TriangleWithFace(0, 1, 2)},
        // Extra vertex and face properties, VTK's alternative type names and
        // the common "vertex_index" spelling, as real scanners write them.
        {"extra properties",
         "comment made by hand\nobj_info test\n"
         "element vertex 3\nproperty float32 x\nproperty float32 y\nproperty float32 z\n"
         "property float32 confidence\nproperty uint8 red\nproperty uint8 green\nproperty uint8 blue\n"
         "element face 1\nproperty list uint8 int32 vertex_index\nproperty uchar intensity\n",
         [](Body& b) {
             for (int i = 0; i < 3; ++i) {
                 b(float(i == 1))(float(i == 2))(0.f)(0.5f)(std::uint8_t{1})(std::uint8_t{2})(std::uint8_t{3})
                     .Line();
             }
             b(std::uint8_t{3})(std::int32_t{2})(std::int32_t{1})(std::int32_t{0})(std::uint8_t{9}).Line();
         }},
        {"wide and narrow types",
         "element vertex 3\nproperty double x\nproperty float64 y\nproperty short z\n"
         "element face 1\nproperty list ushort uint vertex_indices\n",
         [](Body& b) {
             b(0.0)(0.0)(std::int16_t{0})
                 .Line()(1.0)(0.0)(std::int16_t{0})
                 .Line()(0.0)(1.0)(std::int16_t{1})
                 .Line();
             b(std::uint16_t{3})(0u)(1u)(2u).Line();
         }},
        {"a quad and an empty face",
         "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 2\nproperty list uchar int vertex_indices\n",
         [](Body& b) {
             b(0.f)(0.f)(0.f).Line()(1.f)(0.f)(0.f).Line()(1.f)(1.f)(0.f).Line()(0.f)(1.f)(0.f).Line();
             b(std::uint8_t{4})(0)(1)(2)(3).Line()(std::uint8_t{0}).Line();
         }},
        {"an element the reader skips, after the faces",
         kVertexXyz + kFaceList + "element edge 1\nproperty int vertex1\nproperty int vertex2\n",
         [](Body& b) {
             TriangleWithFace(0, 1, 2)(b);
             b(0)(1).Line();
         }},
        // The reader never looks at the counts and types of other elements.
        {"an element the reader skips, with a type it does not know",
         "element material -1\nproperty string name\n" + kVertexXyz + kFaceList, TriangleWithFace(0, 1, 2)},
        // Only a binary file may carry lists the reader does not store.
        {"a list the reader skips", kVertexXyz + kFaceList + "property list uchar int flags\n",
         [](Body& b) {
             TriangleVertices(b);
             b(std::uint8_t{3})(0)(1)(2)(std::uint8_t{2})(7)(8).Line();
         },
         false, true},
    };
    for (const PlyCase& c : cases) {
        for (Encoding encoding : kEncodings) {
            if (!c.WrittenIn(encoding)) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + FormatName(encoding));
            const std::string path = WriteFile("valid.ply", Ply(encoding, c.elements, c.fill));
            EXPECT_TRUE(PlyFileIsSafe(path));
            const std::string unchecked = ReadUnchecked(path);
            EXPECT_EQ(ReadThroughLoader(path), unchecked);
            EXPECT_NE(unchecked.rfind("0 points", 0), 0u) << unchecked;
        }
    }
}

// Header lines as VTK's reader reads them: up to 4095 bytes, the last of
// which its buffer turns into a space; "vertex_index" renamed where the
// buffer has room; a NUL byte ending the text; and a word a line lacks taken
// from the lines before it. Lines it reads pass, and read as it reads them.
TEST(PlyPrecheck, HeaderLinesAsVtkReadsThem) {
    const auto padded = [](std::string text, std::size_t length, char pad) {
        text.resize(length, pad);
        return text;
    };
    const std::string xy = "element vertex 3\nproperty float x\nproperty float y\n";
    const std::string xyz = xy + "property float z\n";
    const struct {
        const char* name;
        std::string lines;  // between the format line and end_header
        const char* problem;
    } cases[] = {
        {"a comment of 4093 bytes", padded("comment ", 4093, 'c') + "\n" + xyz + kFaceList, ""},
        {"a comment of 4094 bytes", padded("comment ", 4094, 'c') + "\n" + xyz + kFaceList, ""},
        {"a comment of 4095 bytes", padded("comment ", 4095, 'c') + "\n" + xyz + kFaceList, ""},
        {"obj_info of 4095 bytes", padded("obj_info ", 4095, 'o') + "\n" + xyz + kFaceList, ""},
        {"an element line padded to 4095 bytes", padded("element vertex 3", 4095, ' ') + "\n" + xyz.substr(17) + kFaceList, ""},
        {"vertex_index renamed within the buffer", padded("comment ", 4094 - 14, 'c') + "vertex_index\n" + xyz + kFaceList, ""},
        // The name's last byte is cut: "zq" reads as "z".
        {"a property named up to byte 4095", xy + padded("property float", 4093, ' ') + "zq\n" + kFaceList, ""},
        {"a property line of 4095 bytes ending in another word", xy + padded("property float z", 4094, ' ') + "q\n" + kFaceList, ""},
        // No word follows the type: the name is read where the line before
        // left its third word, here the "z" after the NUL byte.
        {"a property name that begins with a NUL byte",
         "element vertex 3\nproperty double x\nproperty double y\nproperty float " + std::string(1, '\0') + "z\n" + kFaceList, ""},
        {"tabs and carriage returns between words", "element\tvertex 3\r\nproperty float\tx\nproperty float y\r\nproperty\tfloat\tz\n" + kFaceList, ""},
        {"a comment of 4096 bytes", padded("comment ", 4096, 'c') + "\n" + xyz + kFaceList, "header line 3 is longer than 4,095 bytes"},
        {"vertex_index renamed past the buffer", padded("comment ", 4095 - 12, 'c') + "vertex_index\n" + xyz + kFaceList,
         "header line 3 is too long for VTK's reader to read it whole"},
        // Where no line before has a fifth word, VTK reads a pointer it never set.
        {"a list property without its name, no line having set that word",
         xyz + "element face 1\nproperty list uchar int\nproperty list uchar int vertex_indices\n",
         "header line 8: a list property needs a count type, an item type and a name"},
        // VTK takes a comment's text from byte 7 of its copy of the line,
        // which ends at the first carriage return.
        {"a carriage return before a comment", "\rcomment x\n" + xyz + kFaceList,
         "header line 3: a carriage return ahead of the keyword leaves VTK reading memory it never set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("long_line.ply", "ply\nformat ascii 1.0\n" + c.lines +
                                                                "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
        EXPECT_EQ(meshmark::PlyFileProblem(path), c.problem);
        if (*c.problem != '\0') continue;
        const std::string unchecked = ReadUnchecked(path);
        EXPECT_EQ(ReadThroughLoader(path), unchecked);
        EXPECT_EQ(unchecked.rfind("3 points", 0), 0u) << unchecked;
    }
}

TEST(PlyPrecheck, CrLfLineEndsPass) {
    for (Encoding encoding : kEncodings) {
        SCOPED_TRACE(FormatName(encoding));
        const std::string lf = Tetrahedron(encoding);
        // Only the header is text in a binary file.
        const std::size_t textEnd = encoding == Encoding::Ascii ? lf.size() : lf.find("end_header\n") + 11;
        std::string crlf;
        for (std::size_t i = 0; i < lf.size(); ++i)
            crlf += i < textEnd && lf[i] == '\n' ? std::string("\r\n") : std::string(1, lf[i]);
        const std::string path = WriteFile("crlf.ply", crlf);
        EXPECT_TRUE(PlyFileIsSafe(path));
        EXPECT_EQ(ReadThroughLoader(path), ReadUnchecked(WriteFile("lf.ply", lf)));
    }
}

// Each of these makes VTK 9.1's PLY reader crash, abort, or read or write
// memory it does not own or never set, in one encoding at least; none may
// reach it.
TEST(PlyPrecheck, RefusesFilesThatBreakTheReader) {
    const std::string xy = "element vertex 3\nproperty float x\nproperty float y\n";
    const PlyCase cases[] = {
        {"face index beyond the vertex count", kVertexXyz + kFaceList, TriangleWithFace(0, 1, 99999999)},
        {"face index equal to the vertex count", kVertexXyz + kFaceList, TriangleWithFace(0, 1, 3)},
        {"negative face index", kVertexXyz + kFaceList, TriangleWithFace(0, -1, 2)},
        {"more vertices declared than written",
         "element vertex 5\nproperty float x\nproperty float y\nproperty float z\n" + kFaceList,
         TriangleWithFace(0, 1, 2)},
        {"more faces declared than written",
         kVertexXyz + "element face 2\nproperty list uchar int vertex_indices\n", TriangleWithFace(0, 1, 2)},
        {"huge vertex count",
         "element vertex 2147483647\nproperty float x\nproperty float y\nproperty float z\n" + kFaceList,
         TriangleWithFace(0, 1, 2)},
        {"unknown property type", xy + "property int64 z\n" + kFaceList, TriangleWithFace(0, 1, 2)},
        {"unknown list count type", kVertexXyz + "element face 1\nproperty list uint64 int vertex_indices\n",
         TriangleWithFace(0, 1, 2)},
        {"unknown list item type", kVertexXyz + "element face 1\nproperty list uchar long vertex_indices\n",
         TriangleWithFace(0, 1, 2)},
        {"no vertex element",
         "element point 3\nproperty float x\nproperty float y\nproperty float z\n" + kFaceList,
         TriangleWithFace(0, 1, 2)},
        {"vertex without z", xy + kFaceList,
         [](Body& b) {
             b(0.f)(0.f).Line()(1.f)(0.f).Line()(0.f)(1.f).Line();
             b(std::uint8_t{3})(0)(1)(2).Line();
         }},
        {"negative list count", kVertexXyz + "element face 1\nproperty list int int vertex_indices\n",
         [](Body& b) {
             TriangleVertices(b);
             b(-1).Line();
         }},
        {"huge list count", kVertexXyz + "element face 1\nproperty list int int vertex_indices\n",
         [](Body& b) {
             TriangleVertices(b);
             b(std::numeric_limits<int>::max())(0)(1)(2).Line();
         }},
        {"faces before the vertices", kFaceList + kVertexXyz,
         [](Body& b) {
             b(std::uint8_t{3})(0)(1)(2).Line();
             TriangleVertices(b);
         }},
        {"vertex_indices not a list", kVertexXyz + "element face 1\nproperty int vertex_indices\n",
         [](Body& b) {
             TriangleVertices(b);
             b(0).Line();
         }},
        // The reader stores the list's pointer into its vertex record at the
        // colour's place, which lies too near the record's end for a pointer.
        {"vertex colour a list",
         kVertexXyz + "property list uchar uchar red\nproperty uchar green\nproperty uchar blue\n" +
             kFaceList,
         [](Body& b) {
             for (int i = 0; i < 3; ++i)
                 b(float(i == 1))(float(i == 2))(0.f)(std::uint8_t{1})(std::uint8_t{9})(std::uint8_t{9})(
                     std::uint8_t{9})
                     .Line();
             b(std::uint8_t{3})(0)(1)(2).Line();
         }},
        {"texcoord not a list", kVertexXyz + kFaceList + "property float texcoord\n",
         [](Body& b) {
             TriangleVertices(b);
             b(std::uint8_t{3})(0)(1)(2)(0.5f).Line();
         }},
        {"faces without vertex_indices", kVertexXyz + "element face 1\nproperty uchar intensity\n",
         [](Body& b) {
             TriangleVertices(b);
             b(std::uint8_t{7}).Line();
         }},
        {"element without properties", kVertexXyz + kFaceList + "element edge 2\n",
         TriangleWithFace(0, 1, 2)},
        {"property before any element", "property float w\n" + kVertexXyz + kFaceList,
         TriangleWithFace(0, 1, 2)},
        {"list property without its name", kVertexXyz + "element face 1\nproperty list uchar int\n",
         TriangleWithFace(0, 1, 2)},
        {"a missing word", kVertexXyz + kFaceList,
         [](Body& b) {
             b(0.f)(0.f)(0.f).Line()(1.f)(0.f).Line()(0.f)(1.f)(0.f).Line();
             b(std::uint8_t{3})(0)(1)(2).Line();
         },
         true, false},
        {"a list the reader skips, in ASCII", kVertexXyz + kFaceList + "property list uchar int flags\n",
         [](Body& b) {
             TriangleVertices(b);
             b(std::uint8_t{3})(0)(1)(2)(std::uint8_t{2})(7)(8).Line();
         },
         true, false},
        {"NaN face index", kVertexXyz + "element face 1\nproperty list uchar float vertex_indices\n",
         [](Body& b) {
             TriangleVertices(b);
             b(std::uint8_t{3})(0.f)(1.f)(std::numeric_limits<float>::quiet_NaN()).Line();
         },
#ifdef _WIN32
         false},  // Windows' atof reads "nan" as 0, a sound index there
#else
         true},
#endif
    };
    for (const PlyCase& c : cases) {
        for (Encoding encoding : kEncodings) {
            if (!c.WrittenIn(encoding)) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + FormatName(encoding));
            const std::string path = WriteFile("broken.ply", Ply(encoding, c.elements, c.fill));
            EXPECT_FALSE(PlyFileIsSafe(path));
            EXPECT_EQ(meshmark::LoadModel(path).status, ModelLoadStatus::TooFewPoints);
        }
    }
}

TEST(PlyPrecheck, RefusesBrokenHeaderLines) {
    const std::string body = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const std::string rest = kVertexXyz + kFaceList + "end_header\n" + body;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not a PLY file", "plx\nformat ascii 1.0\n" + rest},
        {"no format line", "ply\n" + rest},
        {"unknown format", "ply\nformat binary 1.0\n" + rest},
        {"format line without version", "ply\nformat ascii\n" + rest},
        {"element without its count", "ply\nformat ascii 1.0\nelement vertex\n" + rest},
        {"negative face count", "ply\nformat ascii 1.0\n" + kVertexXyz +
                                    "element face -1\nproperty list uchar int vertex_indices\nend_header\n" + body},
        {"header cut before end_header", "ply\nformat ascii 1.0\n" + kVertexXyz},
        {"header line too long", "ply\nformat ascii 1.0\ncomment " + std::string(5000, 'c') + "\n" + rest},
        {"last line without its newline", "ply\nformat ascii 1.0\n" + rest.substr(0, rest.size() - 1)},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("header.ply", c.text);
        EXPECT_FALSE(PlyFileIsSafe(path));
        EXPECT_EQ(meshmark::LoadModel(path).status, ModelLoadStatus::TooFewPoints);
    }
    EXPECT_FALSE(PlyFileIsSafe((meshmark::testing::ProgramFolder() / "no_such_file.ply").string()));
    // The same text whole passes, so each case above fails for its own fault.
    EXPECT_TRUE(PlyFileIsSafe(WriteFile("header.ply", "ply\nformat ascii 1.0\n" + rest)));
}

// What a refusal says, in the terms of the file.
TEST(PlyPrecheck, ProblemsNameTheFault) {
    const std::string body = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const std::string rest = kVertexXyz + kFaceList + "end_header\n" + body;
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"plx\nformat ascii 1.0\n" + rest, "not a PLY file: it does not begin with 'ply'"},
        {"", "the file is empty"},
        {"ply\n" + rest, "the header has no 'format' line"},
        {"ply\nformat binary 1.0\n" + rest, "header line 2: unknown format 'binary'"},
        {"ply\nformat ascii 1.0\n" + kVertexXyz, "the header ends without 'end_header'"},
        {"ply\nformat ascii 1.0\ncomment " + std::string(5000, 'c') + "\n" + rest,
         "header line 3 is longer than 4,095 bytes"},
        {"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n" + kFaceList +
             "end_header\n" + body,
         "the vertices have no 'z' property"},
        {"ply\nformat ascii 1.0\n" + rest.substr(0, rest.size() - 1), "the file ends before the end of the line of face 0 of 1"},
        {"ply\nformat ascii 1.0\n" + kVertexXyz + kFaceList + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 99999999\n",
         "face 0 names vertex 99,999,999 of 3"},
        {Ply(Encoding::LittleEndian, kVertexXyz + kFaceList, TriangleWithFace(0, -1, 2)), "face 0 names vertex -1 of 3"},
        {Ply(Encoding::BigEndian, kVertexXyz + kFaceList, TriangleWithFace(0, 1, 2)).substr(0, 213),
         "the data ends inside face 0 of 1"},
        {Tetrahedron(Encoding::LittleEndian).substr(0, Tetrahedron(Encoding::LittleEndian).size() - 4 * 13 - 6),
         "the data ends inside vertex 3 of 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(meshmark::PlyFileProblem(WriteFile("problem.ply", c.text)), c.problem);
    }
    EXPECT_EQ(meshmark::PlyFileProblem(testing::TempDir() + "no_such_file.ply"), "it cannot be opened");
    EXPECT_EQ(meshmark::PlyFileProblem(WriteFile("fine.ply", "ply\nformat ascii 1.0\n" + rest)), "");
}

// An interrupted upload or copy may end anywhere.
TEST(PlyPrecheck, RefusesEveryTruncatedPrefix) {
    for (Encoding encoding : kEncodings) {
        SCOPED_TRACE(FormatName(encoding));
        const std::string whole = Tetrahedron(encoding);
        ASSERT_TRUE(PlyFileIsSafe(WriteFile("whole.ply", whole)));
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const std::string path = WriteFile("prefix.ply", whole.substr(0, length));
            EXPECT_FALSE(PlyFileIsSafe(path)) << length << " of " << whole.size() << " bytes";
            EXPECT_EQ(meshmark::LoadModel(path).status, ModelLoadStatus::TooFewPoints);
        }
    }
}

// Binary files longer than the check's read buffer, so that face records
// straddle its refills: every face is checked, up to the last byte.
TEST(PlyPrecheck, LongBinaryFilesAreCheckedToTheirLastFace) {
    constexpr int kFaces = 120000;  // about 1.6 MB of face records
    const auto longFile = [](Encoding encoding, int badFace, std::size_t cut) {
        const std::string elements = "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                                     "element face " + std::to_string(kFaces) +
                                     "\nproperty list uchar int vertex_indices\n";
        std::string file = Ply(encoding, elements, [&](Body& b) {
            b(0.f)(0.f)(0.f)(1.f)(0.f)(0.f)(0.f)(1.f)(0.f)(0.f)(0.f)(1.f);
            for (int f = 0; f < kFaces; ++f) {
                // Now and then the longest list a one-byte count allows.
                const int corners = f % 997 == 0 ? 255 : 3;
                b(static_cast<std::uint8_t>(corners));
                for (int c = 0; c < corners; ++c) b(f == badFace && c == corners - 1 ? 4 : (f + c) % 4);
            }
        });
        file.resize(file.size() - cut);
        return file;
    };
    for (Encoding encoding : {Encoding::LittleEndian, Encoding::BigEndian}) {
        SCOPED_TRACE(FormatName(encoding));
        EXPECT_TRUE(PlyFileIsSafe(WriteFile("long.ply", longFile(encoding, -1, 0))));
        for (const int badFace : {0, 1, 81000, 81500, kFaces - 2, kFaces - 1}) {
            EXPECT_FALSE(PlyFileIsSafe(WriteFile("long.ply", longFile(encoding, badFace, 0)))) << badFace;
        }
        for (const std::size_t cut : {1, 2, 13, 1021}) {
            EXPECT_FALSE(PlyFileIsSafe(WriteFile("long.ply", longFile(encoding, -1, cut)))) << cut;
        }
    }
}

TEST(PlyPrecheck, RealMeshesPass) {
    const std::string directory = (meshmark::testing::MeshFolder() / "ply").string() + "/";
    if (!vtksys::SystemTools::FileIsDirectory(directory)) GTEST_SKIP() << "no meshes at " << directory;
    for (const char* name : {"bunny_zipper_ascii.ply", "bunny_zipper_bin.ply", "cgal_refined_elephant.ply",
                             "horse_binBE.ply", "lucy_50k.ply", "turbineblade_100k.ply"}) {
        SCOPED_TRACE(name);
        const std::string path = directory + name;
        if (!vtksys::SystemTools::FileExists(path)) continue;
        EXPECT_TRUE(PlyFileIsSafe(path));
        EXPECT_EQ(ReadThroughLoader(path), ReadUnchecked(path));
    }
}

}  // namespace
