// The fast readers against VTK's: every file must give the same mesh bit for
// bit, whichever path reads it.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>

#include "decimal_comma_locale.h"
#include "mesh_difference.h"
#include "mesh_folder.h"
#include "model/clean_mesh.h"
#include "model/read_mesh.h"
#include "platform/opened_file.h"
#include "ply_body.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::MeshRead;
using meshmark::ModelType;
using meshmark::ReadPath;
using meshmark::testing::Body;
using meshmark::testing::Encoding;
using meshmark::testing::MeshDifference;

// A folder of this test process's own, removed when the process ends.
const fs::path& Folder() {
    static const meshmark::testing::TemporaryFolder folder("fast-read");
    return folder.path();
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (Folder() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

bool ReadFast(const MeshRead& read) { return read.reader == nullptr && read.readBy != nullptr; }

// VTK's error messages, kept while it is the output window.
class ErrorCollector : public vtkOutputWindow {
public:
    static ErrorCollector* New();
    vtkTypeMacro(ErrorCollector, vtkOutputWindow);
    void DisplayErrorText(const char* text) override { errors.emplace_back(text != nullptr ? text : ""); }
    std::vector<std::string> errors;
};
vtkStandardNewMacro(ErrorCollector);

// The first error that a reading reports (the one the command shows), without
// VTK's source position and object address; empty when there is none.
std::string FirstReadError(ModelType type, const std::string& path, ReadPath readPath) {
    const vtkSmartPointer<vtkOutputWindow> previous = vtkOutputWindow::GetInstance();
    const auto collector = vtkSmartPointer<ErrorCollector>::New();
    vtkOutputWindow::SetInstance(collector);
    meshmark::ReadMesh(type, path, readPath);
    vtkOutputWindow::SetInstance(previous);
    if (collector->errors.empty()) return "";
    std::string text = collector->errors.front();  // "ERROR: In f.cxx, line 7\nvtkSTLReader (0x1234): text\n\n"
    text.erase(0, text.find('\n') + 1);
    const std::size_t object = text.find("): ");
    if (text.rfind("vtk", 0) == 0 && object != std::string::npos) text.erase(0, object + 3);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Reads the file both ways and compares the meshes; the fast read. A read
// that says its points are distinct cleans without looking for equal ones,
// to what VTK's filter makes of the reference.
MeshRead ExpectSameReads(ModelType type, const std::string& path) {
    const MeshRead quick = meshmark::ReadMesh(type, path, ReadPath::Fast);
    const MeshRead reference = meshmark::ReadMesh(type, path, ReadPath::Vtk);
    EXPECT_EQ(MeshDifference(quick.mesh, reference.mesh), "");
    EXPECT_EQ(quick.readBy == nullptr, reference.readBy == nullptr);
    if (quick.distinctPoints && reference.mesh->GetNumberOfPoints() > 0) {
        EXPECT_EQ(MeshDifference(meshmark::CleanMesh(quick.mesh, meshmark::ReadPoints::Distinct),
                                 meshmark::CleanMeshWithVtk(reference.mesh)->GetOutput()),
                  "");
    }
    return quick;
}

// The same, and whether the fast path read the file itself.
void ExpectSameBothWays(ModelType type, const std::string& path, bool fast) {
    const MeshRead quick = ExpectSameReads(type, path);
    EXPECT_EQ(ReadFast(quick), fast) << (quick.readBy ? quick.readBy : "refused");
}

float FloatOfBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
double DoubleOfBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const float kInf = std::numeric_limits<float>::infinity();
const float kQuietNan = FloatOfBits(0x7FC00123u);
const float kSignallingNan = FloatOfBits(0xFF800321u);

const std::string kXyz = "property float x\nproperty float y\nproperty float z\n";
const std::string kIntList = "property list uchar int vertex_indices\n";

std::string Vertices(int count, const std::string& properties = kXyz) {
    return "element vertex " + std::to_string(count) + "\n" + properties;
}
std::string Faces(int count, const std::string& properties = kIntList) {
    return "element face " + std::to_string(count) + "\n" + properties;
}

void Floats(Body& b, std::initializer_list<float> values) {
    for (float v : values) b(v);
}
void Face(Body& b, std::initializer_list<int> corners) {
    b(static_cast<std::uint8_t>(corners.size()));
    for (int c : corners) b(c);
}
// Four points, two of them equal, and the faces over them.
void Square(Body& b) { Floats(b, {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0}); }

struct PlyCase {
    const char* name;
    std::string elements;
    meshmark::testing::Fill fill;
    bool fast;  // read by the fast path
};

TEST(FastRead, BinaryPlyAsVtkReadsIt) {
    const PlyCase cases[] = {
        {"duplicates and triangles", Vertices(4) + Faces(3),
         [](Body& b) {
             Square(b);
             Face(b, {0, 1, 2});
             Face(b, {3, 2, 0});
             Face(b, {0, 1, 3});
         },
         true},
        {"signed zeros, NaNs and infinities", Vertices(5) + Faces(2),
         [](Body& b) {
             Floats(b, {0.f, -0.f, 0.f, -0.f, 0.f, -0.f, kQuietNan, kSignallingNan, 1, kInf, -kInf, 2,
                        kSignallingNan, kSignallingNan, kSignallingNan});
             Face(b, {0, 1, 2});
             Face(b, {2, 3, 4});
         },
         true},
        {"double coordinates", Vertices(4, "property double x\nproperty float64 y\nproperty double z\n") + Faces(1),
         [](Body& b) {
             for (double v : {0.1, 1e300, -1e-320, DoubleOfBits(0x7FF0000000001234u), DoubleOfBits(0xFFF8000012345678u),
                              -0.0, 16777217.0, 3.0000001192092896, -2.5, 1.0, 2.0, 3.0})
                 b(v);
             Face(b, {0, 1, 2, 3});
         },
         true},
        {"integer coordinates",
         Vertices(2, "property char x\nproperty ushort y\nproperty uint z\nproperty int16 w\n") + Faces(1),
         [](Body& b) {
             b(std::int8_t{-128})(std::uint16_t{65535})(std::uint32_t{4294967295u})(std::int16_t{-1});
             b(std::int8_t{7})(std::uint16_t{0})(std::uint32_t{16777217u})(std::int16_t{9});
             Face(b, {0, 1});
         },
         true},
        {"more integer coordinates", Vertices(2, "property int x\nproperty uint8 y\nproperty short z\n") + Faces(1),
         [](Body& b) {
             b(2147483647)(std::uint8_t{255})(std::int16_t{-32768});
             b(-2147483647 - 1)(std::uint8_t{0})(std::int16_t{1});
             Face(b, {1, 0, 1});
         },
         true},
        {"extra vertex properties around the coordinates",
         Vertices(3, "property uchar flags\nproperty float z\nproperty double confidence\nproperty float y\n"
                     "property float x\nproperty float x\nproperty float intensity\nproperty uchar red\n") +
             Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i)
                 b(std::uint8_t(i))(float(i))(0.5)(float(2 * i))(float(3 * i))(99.f)(1.f)(std::uint8_t{7});
             Face(b, {0, 1, 2});
         },
         true},
        {"faces of 0, 1, 2, 4, 5 corners and repeated corners", Vertices(4) + Faces(7),
         [](Body& b) {
             Square(b);
             Face(b, {});
             Face(b, {2});
             Face(b, {3, 1});
             Face(b, {0, 1, 2, 3});
             Face(b, {0, 1, 2, 3, 0});
             Face(b, {1, 1, 1});
             Face(b, {0, 2, 2});
         },
         true},
        {"faces of no corners only, too few bytes to reserve triangles for", Vertices(4) + Faces(2000),
         [](Body& b) {
             Square(b);
             for (int i = 0; i < 2000; ++i) Face(b, {});
         },
         true},
        {"a face of 255 corners", Vertices(4) + Faces(1),
         [](Body& b) {
             Square(b);
             b(std::uint8_t{255});
             for (int i = 0; i < 255; ++i) b(i % 4);
         },
         true},
        {"a count of 300 in a ushort, stored in a byte", Vertices(4) + Faces(2, "property list ushort int vertex_indices\n"),
         [](Body& b) {
             Square(b);
             b(std::uint16_t{300});
             for (int i = 0; i < 300; ++i) b(i % 4);
             b(std::uint16_t{3})(0)(1)(2);
         },
         true},
        {"float counts and double indices", Vertices(4) + Faces(3, "property list float double vertex_indices\n"),
         [](Body& b) {
             Square(b);
             b(3.7f)(0.0)(1.9)(2.5);
             b(256.5f)(1.0)(2.0)(3.0);
             for (int i = 0; i < 256; ++i) b(1.0);
             b(0.f);
         },
         true},
        {"short, uint and uchar indices",
         Vertices(4) + Faces(2, "property list uchar short vertex_indices\nproperty list int uint other\n"),
         [](Body& b) {
             Square(b);
             b(std::uint8_t{3})(std::int16_t{0})(std::int16_t{1})(std::int16_t{3})(2)(7u)(8u);
             b(std::uint8_t{4})(std::int16_t{3})(std::int16_t{2})(std::int16_t{1})(std::int16_t{0})(0);
         },
         true},
        {"uint indices and a char count", Vertices(4) + Faces(1, "property list char uint vertex_indices\n"),
         [](Body& b) {
             Square(b);
             b(std::int8_t{3})(3u)(2u)(1u);
         },
         true},
        {"the vertex_index spelling", Vertices(4) + Faces(1, "property list uint8 int32 vertex_index\n"),
         [](Body& b) {
             Square(b);
             Face(b, {0, 1, 2});
         },
         true},
        {"face properties around the index list",
         Vertices(4) +
             Faces(2, "property float quality\nproperty list uchar int vertex_indices\nproperty list uchar float "
                      "weights\nproperty uchar alpha\n"),
         [](Body& b) {
             Square(b);
             b(0.5f);
             Face(b, {0, 1, 2});
             b(std::uint8_t{2})(1.f)(2.f)(std::uint8_t{9});
             b(0.25f);
             Face(b, {2, 3, 0});
             b(std::uint8_t{0})(std::uint8_t{1});
         },
         true},
        {"other elements, which the reader reads no data of",
         "element material 0\nproperty float shininess\n" + Vertices(4) + "element edge 5\nproperty int a\n" +
             Faces(1) + "element camera 1\nproperty float f\n",
         [](Body& b) {
             Square(b);
             Face(b, {0, 1, 2});
             b(1.f);
         },
         true},
        {"no faces at all", Vertices(4), Square, true},
        {"no vertices and no faces", Vertices(0) + Faces(0), [](Body&) {}, true},
        {"an empty face list", Vertices(4) + Faces(0), Square, true},
        {"an empty face element without an index list", Vertices(4) + Faces(0, "property float quality\n"), Square,
         true},
        {"a lone colour channel", Vertices(4, kXyz + "property uchar red\n") + Faces(1),
         [](Body& b) {
             for (int i = 0; i < 4; ++i) b(float(i))(0.f)(1.f)(std::uint8_t(i));
             Face(b, {0, 1, 2});
         },
         true},
        {"vertex colours", Vertices(3, kXyz + "property uchar red\nproperty uchar green\nproperty uchar blue\n") + Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) b(float(i))(0.f)(1.f)(std::uint8_t(i))(std::uint8_t{2})(std::uint8_t{3});
             Face(b, {0, 1, 2});
         },
         true},
        {"colours of other integer types, with alpha",
         Vertices(3, "property short blue\n" + kXyz + "property uint alpha\nproperty int8 green\nproperty ushort red\n") +
             Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i)
                 b(std::int16_t(-1 - i))(float(i))(0.f)(1.f)(300u + i)(std::int8_t(-7))(std::uint16_t(65535 - i));
             Face(b, {0, 1, 2});
         },
         true},
        {"diffuse colours beside an incomplete plain set",
         Vertices(3, kXyz + "property uchar red\nproperty uchar diffuse_blue\nproperty uchar diffuse_green\n"
                            "property uchar diffuse_red\n") +
             Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) b(float(i))(0.f)(1.f)(std::uint8_t(9))(std::uint8_t(i))(std::uint8_t{2})(std::uint8_t{3});
             Face(b, {0, 1, 2});
         },
         true},
        {"normals of NaN and doubles", Vertices(3, kXyz + "property float nx\nproperty double ny\nproperty short nz\n") + Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) Floats(b, {float(i), 0, 1, kSignallingNan}), b(0.1 * i)(std::int16_t(-i));
             Face(b, {0, 1, 2});
         },
         true},
        {"vertex texture coordinates, with face ones the reader then ignores",
         Vertices(3, kXyz + "property float texture_u\nproperty float texture_v\n") +
             Faces(1, kIntList + "property list uchar float texcoord\n"),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) Floats(b, {float(i), 0, 1, 0.5f * i, 0.25});
             Face(b, {0, 1, 2});
             b(std::uint8_t{2})(0.f)(1.f);
         },
         true},
        {"colours, normals and texture coordinates together",
         Vertices(3, kXyz + "property float u\nproperty float v\nproperty float nx\nproperty float ny\n"
                            "property float nz\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n") +
             Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i)
                 Floats(b, {float(i), 0, 1, 0.5, 0.5, 0, 0, 1}), b(std::uint8_t(i))(std::uint8_t(4))(std::uint8_t(5));
             Face(b, {0, 1, 2});
         },
         true},
        // Files whose mesh carries what the fast path does not make go to VTK.
        {"float colours", Vertices(3, kXyz + "property float red\nproperty float green\nproperty float blue\n") + Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) Floats(b, {float(i), 0, 1, 0.5, 2, 300});
             Face(b, {0, 1, 2});
         },
         false},
        {"face texture coordinates, duplicating points",
         Vertices(4) + Faces(2, kIntList + "property list uchar float texcoord\n"),
         [](Body& b) {
             Square(b);
             Face(b, {0, 1, 2});
             b(std::uint8_t{6});
             Floats(b, {0, 0, 1, 0, 1, 1});
             Face(b, {0, 2, 3});
             b(std::uint8_t{6});
             Floats(b, {0.5, 0, 1, 1, 0, 1});
         },
         false},
        {"face intensity", Vertices(4) + Faces(1, kIntList + "property uchar intensity\n"),
         [](Body& b) {
             Square(b);
             Face(b, {0, 1, 2});
             b(std::uint8_t{4});
         },
         false},
        {"face colours",
         Vertices(4) + Faces(1, kIntList + "property uchar red\nproperty uchar green\nproperty uchar blue\n"),
         [](Body& b) {
             Square(b);
             Face(b, {0, 1, 2});
             b(std::uint8_t{4})(std::uint8_t{5})(std::uint8_t{6});
         },
         false},
        {"a list among the vertex properties", Vertices(3, kXyz + "property list uchar float extra\n") + Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) Floats(b, {float(i), 0, 1}), b(std::uint8_t{1})(2.f);
             Face(b, {0, 1, 2});
         },
         false},
        {"two vertex elements", Vertices(3) + Faces(1) + Vertices(3),
         [](Body& b) {
             Floats(b, {0, 0, 0, 1, 0, 0, 0, 1, 0});
             Face(b, {0, 1, 2});
             Floats(b, {5, 5, 5, 6, 6, 6, 7, 7, 7});
         },
         false},
        {"an empty face element before the vertices", Faces(0) + Vertices(4), Square, false},
    };
    for (const PlyCase& c : cases) {
        for (Encoding encoding : {Encoding::LittleEndian, Encoding::BigEndian}) {
            SCOPED_TRACE(std::string(c.name) + ", " + meshmark::testing::FormatName(encoding));
            const std::string path = WriteFile("fast.ply", meshmark::testing::Ply(encoding, c.elements, c.fill));
            ExpectSameBothWays(ModelType::Ply, path, c.fast);
            EXPECT_GT(meshmark::ReadMesh(ModelType::Ply, path, ReadPath::Vtk).mesh->GetNumberOfPoints() +
                          (c.elements.find("vertex 0") != std::string::npos),
                      0);
        }
    }
    SCOPED_TRACE("ascii");
    ExpectSameBothWays(ModelType::Ply,
                       WriteFile("fast.ply", meshmark::testing::Ply(Encoding::Ascii, Vertices(4) + Faces(1), [](Body& b) {
                           b(0.f)(0.f)(0.f).Line()(1.f)(0.f)(0.f).Line()(1.f)(1.f)(0.f).Line()(1.f)(0.f)(0.f).Line();
                           b(std::uint8_t{3})(0)(1)(2).Line();
                       })),
                       false);
}

// Triangles as a binary STL file writes them.
struct Triangle {
    float corners[9];
};

std::string Stl(const std::vector<Triangle>& triangles, std::uint32_t count, const char* header = "binary") {
    std::string bytes(header);
    bytes.resize(80, '\0');
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(count >> shift & 0xFF);
    for (const Triangle& t : triangles) {
        const float normal[3] = {0, 0, 1};
        bytes.append(reinterpret_cast<const char*>(normal), sizeof normal);
        bytes.append(reinterpret_cast<const char*>(t.corners), sizeof t.corners);
        bytes.append("\x01\x02", 2);
    }
    return bytes;
}

TEST(FastRead, BinaryStlAsVtkReadsIt) {
    const float n = kQuietNan, s = kSignallingNan;
    const std::vector<Triangle> shared = {{{0, 0, 0, 1, 0, 0, 1, 1, 0}}, {{0, 0, 0, 1, 1, 0, 0, 1, 0}},
                                          {{1, 0, 0, 2, 0, 0, 1, 1, 0}}};
    const std::vector<Triangle> odd = {
        {{0.f, 0.f, 0.f, -0.f, -0.f, -0.f, 1, 0, 0}},  // signed zeros merge: degenerate
        {{-0.f, 0.f, -0.f, 1, 0, 0, 0, 1, 0}},
        {{n, n, n, n, n, n, n, n, n}},  // NaNs never merge
        {{s, 0, 0, s, 0, 0, 1, 1, 1}},
        {{kInf, 0, 0, -kInf, 0, 0, kInf, 0, 0}},
        {{1, 2, 3, 1, 2, 3, 1, 2, 3}},  // one point
        {{5, 5, 5, 6, 6, 6, 5, 5, 5}},  // first and last corners equal
        {{5, 5, 5, 6, 6, 6, 6, 6, 6}},
        {{1, 0, 0, 0, 1, 0, 0, 0, 0}},
    };
    std::string withShortRecords = Stl(shared, 5);
    withShortRecords.insert(84 + 50, Stl(shared, 0).substr(84, 26) + Stl(shared, 0).substr(84, 38));
    // Triangles of their own points at first, more than a closed surface of
    // that many triangles has, then sharing them: the table grows by the
    // rate the first ones show, and the later triangles find the earlier ones.
    std::vector<Triangle> separate;
    for (int i = 0; i < 20000; ++i) {
        const float x = float(i);
        separate.push_back({{x, 0, 0, x, 1, 0, x, 0, 1}});
    }
    for (int i = 0; i < 20000; i += 7) separate.push_back(separate[static_cast<std::size_t>(i)]);
    // Every STL file is read by the fast path, whichever of its two forms.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"shared corners", Stl(shared, 3)},
        {"separate triangles, then shared ones", Stl(separate, static_cast<std::uint32_t>(separate.size()))},
        {"signed zeros, NaNs, infinities and degenerate triangles", Stl(odd, 9)},
        {"a count above the records", Stl(shared, 1000000)},
        {"a count below the records", Stl(shared, 1)},
        {"a header that begins with solid", Stl(shared, 3, "solid binary")},
        {"cut inside a record", Stl(odd, 9).substr(0, 84 + 50 * 7 + 31)},
        {"bytes after the last record", Stl(shared, 3) + "tail"},
        {"short records of a converter", withShortRecords},
        {"no records", Stl({}, 0)},
        {"no records, and a header of text", Stl({}, 0, "solid text                                                                      ")},
        {"a header cut short", Stl({}, 0).substr(0, 83)},
        {"an empty file", ""},
        {"text", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
                 "endfacet\nendsolid t\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("fast.stl", c.bytes);
        ExpectSameBothWays(ModelType::Stl, path, true);
        EXPECT_EQ(FirstReadError(ModelType::Stl, path, ReadPath::Fast), FirstReadError(ModelType::Stl, path, ReadPath::Vtk));
    }
}

// An ASCII facet, in the words exporters write.
std::string Facet(const std::string& a, const std::string& b, const std::string& c) {
    return "facet normal 0 0 1\n  outer loop\n    vertex " + a + "\n    vertex " + b + "\n    vertex " + c +
           "\n  endloop\nendfacet\n";
}
std::string Solid(const std::string& facets, const std::string& name = "t") {
    return "solid " + name + "\n" + facets + "endsolid " + name + "\n";
}

// The triangles of a side x side grid of squares.
std::string GridFacets(int side) {
    std::string facets;
    auto corner = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y) + " 0.5"; };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            facets += Facet(corner(x, y), corner(x + 1, y), corner(x + 1, y + 1));
            facets += Facet(corner(x, y), corner(x + 1, y + 1), corner(x, y + 1));
        }
    }
    return facets;
}

constexpr vtkIdType kNothingRead = -1;  // the reader refuses the text and outputs nothing
constexpr vtkIdType kUnchecked = -2;    // bytes read as binary records

struct AsciiCase {
    const char* name;
    std::string bytes;
    vtkIdType triangles;  // what VTK's reader reads
};

void ExpectAsciiCasesReadAsVtkReadsThem(const std::vector<AsciiCase>& cases) {
    for (const AsciiCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("ascii.stl", c.bytes);
        ExpectSameBothWays(ModelType::Stl, path, true);
        EXPECT_EQ(FirstReadError(ModelType::Stl, path, ReadPath::Fast), FirstReadError(ModelType::Stl, path, ReadPath::Vtk));
        const MeshRead reference = meshmark::ReadMesh(ModelType::Stl, path, ReadPath::Vtk);
        if (c.triangles == kNothingRead) {
            EXPECT_EQ(reference.mesh->GetPoints(), nullptr);
        } else if (c.triangles != kUnchecked) {
            EXPECT_EQ(reference.mesh->GetNumberOfPolys(), c.triangles);
        }
    }
}

TEST(FastRead, AsciiStlAsVtkReadsIt) {
    const std::string a = "0 0 0", b = "1 0 0", c = "0 1 0", d = "1 1 0";
    const std::string triangle = Facet(a, b, c);
    const std::string longBlank(300, ' ');
    // 250 spaces leave the reader's buffer of 254 characters room for "vert".
    const std::string cutWord = "solid t\nfacet normal 0 0 1\nouter loop\n" + std::string(250, ' ') + "vertex 0 0 0\n";
    const std::string cutNumbers = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0" + std::string(260, ' ') + "0\n";
    // DetectFileType calls the first 256 bytes binary from 13 bytes (5.1%)
    // outside printable ASCII, tab, CR and LF on; 12 are 4.7%. NULs from
    // byte 80 on, so that read as binary the header counts no triangles.
    auto withOddBytes = [&](std::size_t count) {
        return "solid t" + std::string(73, ' ') + std::string(count, '\0') + "\n" + triangle + triangle + triangle +
               "endsolid\n";
    };
    const std::vector<AsciiCase> cases = {
        {"two facets sharing an edge", Solid(triangle + Facet(b, d, c)), 2},
        {"keywords in any case",
         "SOLID t\nFacet Normal 0 0 1\nOUTER LOOP\nVertex 0 0 0\nVERTEX 1 0 0\nvErTeX 0 1 0\nENDLOOP\nEndFacet\nENDSOLID t\n", 1},
        {"white space of every kind, CR LF and blank lines",
         "\n  \t solid t\r\n\r\n\tfacet\tnormal 0 0 1\r\n\v outer loop\r\n vertex\t0\t0\t0\r\n vertex \f1 0 0\r\n"
         " vertex 0 1 0 \r\n endloop\r\nendfacet\r\n\r\nendsolid\r\n",
         1},
        {"colour lines before and between facets", "solid t\ncolor 1 0 0\n" + triangle + "color 0 1 0\n" + Facet(b, d, c) + "endsolid\n", 2},
        {"two solids", Solid(triangle) + Solid(Facet(b, d, c), "u"), 2},
        {"an empty solid", "solid t\nendsolid t\n", 0},
        {"a facet without normal, a loop without 'loop'",
         "solid\nfacet\nouter\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid\n", 1},
        {"nothing after the last facet", "solid t\n" + triangle, kNothingRead},
        {"text after endsolid", Solid(triangle) + "junk\n", kNothingRead},
        {"no solid", triangle, kNothingRead},
        {"endsolid alone", "endsolid\n", kNothingRead},
        {"white space only", " \n\t\n", kNothingRead},
        {"solid alone, without a line end", "solid", kNothingRead},
        {"a facet without its loop", "solid t\nfacet normal 0 0 1\nvertex 0 0 0\n", kNothingRead},
        {"a loop ended early", "solid t\nfacet\nouter loop\nvertex 0 0 0\nendloop\nendfacet\nendsolid\n", kNothingRead},
        {"two numbers of a vertex", Solid(Facet("0 0", b, c)), kNothingRead},
        {"more than three numbers", Solid(Facet("0 0 0 7 junk", b, c)), 1},
        {"a first word run into a number", Solid(triangle + "facet\nouter loop\nvertex1 0 0\n"), kNothingRead},
        {"numbers run together", Solid(Facet("1-2-3", "1e1.5.5", "-.5e1+2e0 3")), 1},
        {"commas in the numbers", Solid(Facet("1,5 2 3", b, c)), kNothingRead},
        {"an exponent without digits", Solid(Facet("1e 2 3", b, c)), kNothingRead},
        {"numbers of every kind",
         Solid(Facet("+1 -0 0x1p-3", "inf -INF nan", "NaN(123) 1e39 -1e39") +
               Facet("1e-50 1e-40 1e400", "4.9e-324 .5 5.", "1.e2 00012 -1e400") +
               Facet("3.4028235677973366e38 3.4028234663852886e38 1.00000005960464477550",
                     "0.1000000000000000055511151231257827021181583404541015625 16777217 -16777219",
                     "\f2 \v3 \r4")),
         3},
        {"signed zeros, NaNs and degenerate facets",
         Solid(Facet(a, "-0 -0 -0", b) + Facet("-0 0 -0", b, c) + Facet("nan 0 0", "nan 0 0", "nan 0 0") + Facet(a, a, a) +
               Facet("5 5 5", "6 6 6", "5 5 5")),
         2},
        {"a grid of 3200 facets", Solid(GridFacets(40)), 3200},
        {"a long blank run before the first word", longBlank + Solid(triangle), 1},
        {"a word cut by the reader's buffer", cutWord, kNothingRead},
        {"numbers cut by the reader's buffer", cutNumbers, kNothingRead},
        {"a NUL inside a line", Solid(Facet(std::string("0 0 0\0 9 9", 10), b, c)), 1},
        {"a NUL at the start of a line", std::string("\0solid t\n", 9) + triangle + "endsolid\n", kNothingRead},
        {"a name of UTF-8 and Latin-1 bytes", "solid B\xc3\xbc" "cher \xff\xa0\n" + triangle + "endsolid\n", 1},
        // Windows' text mode ends the data at a Ctrl-Z, as VTK's reader opens the file there.
        {"a Ctrl-Z after the solid", Solid(triangle) + "\x1a\n", platform::kReadModeIsText ? 1 : kNothingRead},
        {"12 of the first 256 bytes outside text", withOddBytes(12), 3},
        {"13 of the first 256 bytes outside text", withOddBytes(13), kUnchecked},
        {"one of 20 bytes outside text, 5% exactly", std::string("solid t\nendsolid t\0\n", 20), kNothingRead},
    };
    ExpectAsciiCasesReadAsVtkReadsThem(cases);
}

// Both readers convert numbers with the host's locale: under a decimal comma
// "1,5" is one number and "1.5" is "1" and the start of another.
TEST(FastRead, AsciiStlInADecimalCommaLocaleAsVtkReadsIt) {
    const meshmark::testing::DecimalCommaLocale locale;
    if (locale.name() == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string b = "1 0 0", c = "0 1 0";
    ExpectAsciiCasesReadAsVtkReadsThem({
        {"decimal commas", Solid(Facet("1,5 -2,25 3e-1", b, c) + Facet("0,5 0,5 0,5", b, c)), 2},
        {"decimal points", Solid(Facet("1.5 2 3", b, c)), kNothingRead},
        {"integers", Solid(Facet("0 0 0", b, c)), 1},
    });
    const MeshRead read = meshmark::ReadMesh(ModelType::Stl, WriteFile("comma.stl", Solid(Facet("1,5 -2,25 3", b, c))));
    ASSERT_EQ(read.mesh->GetNumberOfPoints(), 3);
    double p[3];
    read.mesh->GetPoint(0, p);
    EXPECT_EQ(p[0], 1.5);
    EXPECT_EQ(p[1], -2.25);
}

// Unpacks a gzipped mesh into the temporary folder.
std::string Gunzipped(const fs::path& source) {
    const std::string target = (Folder() / source.stem()).string();
    gzFile in = gzopen(source.string().c_str(), "rb");
    if (in == nullptr) return {};
    std::ofstream out(target, std::ios::binary);
    char buffer[1 << 16];
    int got;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0) out.write(buffer, got);
    gzclose(in);
    return got == 0 ? target : std::string();
}

TEST(FastRead, EveryRealMeshAsVtkReadsIt) {
    const fs::path folder = meshmark::testing::MeshFolder();
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no meshes at " << folder;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        fs::path name = entry.path().extension() == ".gz" ? entry.path().stem() : entry.path();
        const ModelType type = name.extension() == ".ply" ? ModelType::Ply
                               : name.extension() == ".stl" ? ModelType::Stl
                                                            : ModelType::Unsupported;
        if (type == ModelType::Unsupported || !entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        const std::string path = entry.path().extension() == ".gz" ? Gunzipped(entry.path()) : entry.path().string();
        ASSERT_FALSE(path.empty());
        ExpectSameReads(type, path);
        if (entry.path().extension() == ".gz") fs::remove(path);
    }
}

}  // namespace
