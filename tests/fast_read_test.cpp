// The fast readers against VTK's: every file must give the same mesh bit for
// bit, whichever path reads it.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <zlib.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>

#include <gtest/gtest.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>

#include "decimal_comma_locale.h"
#include "mesh_difference.h"
#include "model/ply_header.h"
#include "model/ply_reader.h"
#include "mesh_folder.h"
#include "model/clean_mesh.h"
#include "model/read_mesh.h"
#include "platform/opened_file.h"
#include "ply_body.h"
#include "thread_counts.h"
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
    // Built on the first call, so no file-scope object depends on its construction, and destroyed
    // at normal process exit. Every file that WriteFile makes lands here, and so does each mesh
    // that Gunzipped unpacks.
    static const meshmark::testing::TemporaryFolder folder("fast-read");
    return folder.path();
}

// Binary mode keeps each "\n" and "\r" as given, which the line-end and STL cases rely on. The
// temporary stream is destroyed at the end of its statement, so the bytes are flushed and the file
// closed before the path is returned. A name used before is overwritten: a case must be done
// reading "fast.ply" before the next one writes it.
std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (Folder() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A MeshRead has three outcomes here: a null `readBy` means that the file was refused, a set
// `readBy` with a null `reader` means that the project's own reader took it, and a set `reader`
// means that VTK's did. A refusal must not count as a fast read, hence both conditions.
bool ReadFast(const MeshRead& read) { return read.reader == nullptr && read.readBy != nullptr; }

// VTK's error messages, kept while it is the output window.
class ErrorCollector : public vtkOutputWindow {
public:
    // vtkStandardNewMacro below supplies the body. VTK objects are reference counted, so the
    // collector is made through New and held in a smart pointer, not placed on the stack.
    static ErrorCollector* New();
    vtkTypeMacro(ErrorCollector, vtkOutputWindow);
    // Null text is kept as an empty string, because building a std::string from a null pointer is
    // undefined; the report still counts as one entry. Warnings and other kinds of text are not
    // overridden and keep the base class's handling.
    void DisplayErrorText(const char* text) override { errors.emplace_back(text != nullptr ? text : ""); }
    // In the order of reporting, so front() is the first error of the reading.
    std::vector<std::string> errors;
};
vtkStandardNewMacro(ErrorCollector);

// The first error that a reading reports (the one the command shows), without
// VTK's source position and object address; empty when there is none.
std::string FirstReadError(ModelType type, const std::string& path, ReadPath readPath) {
    // The smart pointer holds a reference of its own. SetInstance releases the one VTK held, and
    // without this one the former window could be destroyed before it is put back.
    const vtkSmartPointer<vtkOutputWindow> previous = vtkOutputWindow::GetInstance();
    const auto collector = vtkSmartPointer<ErrorCollector>::New();
    vtkOutputWindow::SetInstance(collector);
    // The mesh is dropped: this reading is made for the errors it reports while the collector is
    // installed. Callers compare the meshes in a reading of their own.
    meshmark::ReadMesh(type, path, readPath);
    // Put back before the first return, so that later errors of the process do not land in this
    // collector.
    vtkOutputWindow::SetInstance(previous);
    if (collector->errors.empty()) return "";
    std::string text = collector->errors.front();  // "ERROR: In f.cxx, line 7\nvtkSTLReader (0x1234): text\n\n"
    // Drops the line with the source position, which differs between the two readers. Text without
    // a line end stays whole: find gives npos, npos + 1 wraps to 0, and erasing 0 characters
    // changes nothing.
    text.erase(0, text.find('\n') + 1);
    const std::size_t object = text.find("): ");
    // The object's address changes from run to run and would make equal messages differ. rfind
    // with position 0 tests for the prefix alone. The 3 skips "): ", so "vtkSTLReader (0x1234):
    // text" becomes "text".
    if (text.rfind("vtk", 0) == 0 && object != std::string::npos) text.erase(0, object + 3);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Reads the file both ways and compares the meshes; the fast read. A read
// that says its points are distinct cleans without looking for equal ones,
// to what VTK's filter makes of the reference.
MeshRead ExpectSameReads(ModelType type, const std::string& path) {
    // The two readings are independent, so the reference says nothing about the fast path's own
    // choice: `quick` may still have been read by VTK as a fallback. Callers that need to know
    // look at the returned read with ReadFast.
    const MeshRead quick = meshmark::ReadMesh(type, path, ReadPath::Fast);
    const MeshRead reference = meshmark::ReadMesh(type, path, ReadPath::Vtk);
    EXPECT_EQ(MeshDifference(quick.mesh, reference.mesh), "");
    // Two empty meshes compare equal, so a file that one path refuses and the other reads as empty
    // would pass the mesh comparison. This catches it by asking that both refuse or both read.
    EXPECT_EQ(quick.readBy == nullptr, reference.readBy == nullptr);
    // The claim of distinct points makes CleanMesh skip its search for equal ones. A wrong claim
    // would show up here as points that VTK's filter merged and the quick cleaning left apart.
    // Meshes without points are left out of the comparison.
    if (quick.distinctPoints && reference.mesh->GetNumberOfPoints() > 0) {
        EXPECT_EQ(MeshDifference(meshmark::CleanMesh(quick.mesh, meshmark::ReadPoints::Distinct),
                                 meshmark::CleanMeshWithVtk(reference.mesh)->GetOutput()),
                  "");
    }
    return quick;
}

// The same, and whether the fast path read the file itself.
void ExpectSameBothWays(ModelType type, const std::string& path, bool fast) {
    // `fast` is false for a file that is refused as well as for one read through VTK; the message
    // printed on failure tells the two apart.
    const MeshRead quick = ExpectSameReads(type, path);
    EXPECT_EQ(ReadFast(quick), fast) << (quick.readBy ? quick.readBy : "refused");
}

// Copies the bit pattern instead of converting the number: 0x7FC00123 must become a NaN with those
// bits, not the float nearest to 2143289635. memcpy does this without the undefined behaviour of
// reading through a cast pointer.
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
// Exponent bits all set and the top mantissa bit set: a quiet NaN with payload 0x123. The payload
// makes a lost or replaced NaN visible in a comparison by bits.
const float kQuietNan = FloatOfBits(0x7FC00123u);
// Sign bit set, exponent bits all set, top mantissa bit clear and a payload of 0x321: a signalling
// NaN. Arithmetic or a conversion on the way may set the quiet bit, so it shows whether a reader
// moves the bytes untouched.
const float kSignallingNan = FloatOfBits(0xFF800321u);

// GridPlyBytes compares a grid's vertex properties with this very text to decide whether colours
// and normals follow the coordinates, so other properties must differ from it as a string.
const std::string kXyz = "property float x\nproperty float y\nproperty float z\n";
// The count is one byte, which is what Corners writes. A case with another count or index type
// declares its own list and writes the face by hand.
const std::string kIntList = "property list uchar int vertex_indices\n";
const std::string kTexcoords = "property list uchar float texcoord\n";

// Header lines alone; the case's fill function must then write `count` records whose values have
// the declared types in the declared order. Vertices(2) gives "element vertex 2" and the three
// coordinate lines, to be matched by two records of three floats.
std::string Vertices(int count, const std::string& properties = kXyz) {
    return "element vertex " + std::to_string(count) + "\n" + properties;
}
std::string Faces(int count, const std::string& properties = kIntList) {
    return "element face " + std::to_string(count) + "\n" + properties;
}

// Does not end the record, so that values of other types can follow on the same line, as the
// colours after a point's coordinates do.
void Floats(Body& b, std::initializer_list<float> values) {
    for (float v : values) b(v);
}
// A record of floats: one line of a text file.
void Record(Body& b, std::initializer_list<float> values) {
    Floats(b, values);
    b.Line();
}
// A face's index list; the caller ends its record.
void Corners(Body& b, std::initializer_list<int> corners) {
    // The number of corners is narrowed to a byte to match kIntList, so a list may hold up to 255
    // of them. Larger counts and other count types are written out by the cases themselves.
    b(static_cast<std::uint8_t>(corners.size()));
    for (int c : corners) b(c);
}
void Face(Body& b, std::initializer_list<int> corners) {
    Corners(b, corners);
    b.Line();
}
// A face with a texture coordinate pair per corner.
void TexturedFace(Body& b, std::initializer_list<int> corners, std::initializer_list<float> uv) {
    // The second list's count is the number of values, not of pairs: three corners take six
    // values, u and v in turn. Lengths that do not fit the corners can be written on purpose.
    Corners(b, corners);
    b(static_cast<std::uint8_t>(uv.size()));
    Floats(b, uv);
    b.Line();
}
// Four points, two of them equal, and the faces over them.
void Square(Body& b) {
    // Points 1 and 3 are both (1, 0, 0). They must stay two points after reading, as merging
    // belongs to cleaning, and a face such as {0, 1, 3} keeps two different indices at one place.
    Record(b, {0, 0, 0});
    Record(b, {1, 0, 0});
    Record(b, {1, 1, 0});
    Record(b, {1, 0, 0});
}
void Points(Body& b, int count) {
    // Rows of seven in x and y, with z cycling through 0, 0.5 and 1. Point 8, for example, is (1,
    // 1, 1). No two points of a call coincide, so a corner cannot find another point at its own
    // place by chance.
    for (int i = 0; i < count; ++i) Record(b, {float(i % 7), float(i / 7), float(i % 3) * 0.5f});
}

// Reads a PLY file both ways: the project's reader must read what VTK's path
// reads, giving its mesh bit for bit. Whether VTK's path read it.
bool ExpectPlyAsVtkReadsIt(const std::string& path) {
    // Unlike ExpectSameBothWays, it takes no expected outcome: VTK's path decides whether the file
    // is readable and the project's reader must agree. A file that both refuse passes here, which
    // is why callers check the returned value when they expect a mesh.
    const MeshRead quick = meshmark::ReadMesh(ModelType::Ply, path, ReadPath::Fast);
    const MeshRead reference = meshmark::ReadMesh(ModelType::Ply, path, ReadPath::Vtk);
    EXPECT_EQ(MeshDifference(quick.mesh, reference.mesh), "");
    EXPECT_EQ(quick.readBy == nullptr, reference.readBy == nullptr) << (quick.readBy ? quick.readBy : "refused");
    // When the fast path gives a mesh, the project's reader must have made it. Without this a
    // silent fall back to VTK would compare VTK with itself and pass.
    EXPECT_TRUE(quick.readBy == nullptr || ReadFast(quick)) << quick.readBy;
    return reference.readBy != nullptr;
}

// `elements` is the header's text between the format line and its end, and `fill` writes the data
// that belongs to it. The two must agree in order, counts and types, since nothing here checks one
// against the other.
struct PlyCase {
    const char* name;
    std::string elements;
    meshmark::testing::Fill fill;
    bool binaryOnly = false;  // lists the reader skips, which a text file may not hold
};

// One fill function serves all encodings, because Body turns the same typed values into text or
// binary. The trace names the case and the encoding, as each failure comes from the same file
// name.
void ExpectEachAsVtkReadsIt(const std::vector<PlyCase>& cases) {
    for (const PlyCase& c : cases) {
        for (Encoding encoding : meshmark::testing::kEncodings) {
            if (c.binaryOnly && encoding == Encoding::Ascii) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + meshmark::testing::FormatName(encoding));
            const std::string path = WriteFile("fast.ply", meshmark::testing::Ply(encoding, c.elements, c.fill));
            EXPECT_TRUE(ExpectPlyAsVtkReadsIt(path)) << "VTK's path refused it";
        }
    }
}

// The expected mesh is nowhere written down: what VTK's path makes of each file is the standard. A
// new case therefore needs only a header and matching data, but it must be one that VTK's path
// reads.
TEST(FastRead, PlyAsVtkReadsIt) {
    ExpectEachAsVtkReadsIt({
        {"duplicates and triangles", Vertices(4) + Faces(3),
         [](Body& b) {
             Square(b);
             Face(b, {0, 1, 2});
             Face(b, {3, 2, 0});
             Face(b, {0, 1, 3});
         }},
        {"signed zeros, NaNs and infinities", Vertices(5) + Faces(2),
         [](Body& b) {
             Record(b, {0.f, -0.f, 0.f});
             Record(b, {-0.f, 0.f, -0.f});
             Record(b, {kQuietNan, kSignallingNan, 1});
             Record(b, {kInf, -kInf, 2});
             Record(b, {kSignallingNan, kSignallingNan, kSignallingNan});
             Face(b, {0, 1, 2});
             Face(b, {2, 3, 4});
         }},
        {"double coordinates", Vertices(4, "property double x\nproperty float64 y\nproperty double z\n") + Faces(1),
         [](Body& b) {
             // Values that strain a conversion to float: 1e300 is beyond its range, -1e-320 is
             // below its smallest value, and the two bit patterns are a signalling and a quiet
             // NaN. 16777217 is 2^24 + 1 and 3.0000001192092896 is 3 + 2^-23; both lie halfway
             // between two floats, so ties to even give 16777216 and 3.
             const double values[] = {0.1, 1e300, -1e-320, DoubleOfBits(0x7FF0000000001234u), DoubleOfBits(0xFFF8000012345678u),
                                      -0.0, 16777217.0, 3.0000001192092896, -2.5, 1.0, 2.0, 3.0};
             for (int r = 0; r < 4; ++r) b(values[3 * r])(values[3 * r + 1])(values[3 * r + 2]).Line();
             Face(b, {0, 1, 2, 3});
         }},
        {"integer coordinates",
         Vertices(2, "property char x\nproperty ushort y\nproperty uint z\nproperty int16 w\n") + Faces(1),
         [](Body& b) {
             // The extremes of each type. A float holds 24 significant bits, so 4294967295 becomes
             // 4294967296 and the 16777217 of the next record becomes 16777216. The fourth value
             // belongs to `w`, which is not a coordinate but still has to be stepped over.
             b(std::int8_t{-128})(std::uint16_t{65535})(std::uint32_t{4294967295u})(std::int16_t{-1}).Line();
             b(std::int8_t{7})(std::uint16_t{0})(std::uint32_t{16777217u})(std::int16_t{9}).Line();
             Face(b, {0, 1});
         }},
        {"more integer coordinates", Vertices(2, "property int x\nproperty uint8 y\nproperty short z\n") + Faces(1),
         [](Body& b) {
             b(2147483647)(std::uint8_t{255})(std::int16_t{-32768}).Line();
             // The literal 2147483648 does not fit an int, so "-2147483648" would have a wider
             // type and Body would be handed the wrong one. The subtraction stays within int.
             b(-2147483647 - 1)(std::uint8_t{0})(std::int16_t{1}).Line();
             Face(b, {1, 0, 1});
         }},
        {"extra vertex properties around the coordinates",
         Vertices(3, "property uchar flags\nproperty float z\nproperty double confidence\nproperty float y\n"
                     "property float x\nproperty float x\nproperty float intensity\nproperty uchar red\n") +
             Faces(1),
         [](Body& b) {
             // Values in the declared order: flags, z, confidence, y, x, x again, intensity, red.
             // With i = 2 that is z = 2, y = 4 and x = 6, then 99 for the second x. The three
             // coordinates differ so that a mix-up of axes shows.
             for (int i = 0; i < 3; ++i)
                 b(std::uint8_t(i))(float(i))(0.5)(float(2 * i))(float(3 * i))(99.f)(1.f)(std::uint8_t{7}).Line();
             Face(b, {0, 1, 2});
         }},
        {"faces of 0, 1, 2, 4, 5 corners and repeated corners", Vertices(4) + Faces(7),
         [](Body& b) {
             Square(b);
             // Seven faces of 0, 1, 2, 4, 5, 3 and 3 corners, matching the count in the header.
             // The uneven sizes keep the faces from being read as records of one length.
             for (auto corners : {std::initializer_list<int>{}, {2}, {3, 1}, {0, 1, 2, 3}, {0, 1, 2, 3, 0}, {1, 1, 1}, {0, 2, 2}})
                 Face(b, corners);
         }},
        {"faces of no corners only, too few bytes to reserve triangles for", Vertices(4) + Faces(2000),
         [](Body& b) {
             Square(b);
             // In a binary file each of these faces is a single count byte, against 13 bytes for a
             // triangle (one for the count and three indices of four). Storage sized by the
             // header's 2000 faces as triangles would expect far more data than there is.
             for (int i = 0; i < 2000; ++i) Face(b, {});
         }},
        {"a face of 255 corners", Vertices(4) + Faces(1),
         [](Body& b) {
             Square(b);
             // 255 is the largest count that a byte holds. It is written by hand because Corners
             // takes its indices as a list in the source.
             b(std::uint8_t{255});
             for (int i = 0; i < 255; ++i) b(i % 4);
             b.Line();
         }},
        // Only the count's low byte of corners are used, and so checked.
        {"a count of 300 in a ushort, stored in a byte", Vertices(4) + Faces(2, "property list ushort int vertex_indices\n"),
         [](Body& b) {
             // 300 modulo 256 is 44, so the first 44 indices are valid and the other 256 are
             // 99999, far beyond the four points. They must be passed over without a check, yet
             // still be consumed, or the second face would be read from the middle of this one.
             Square(b);
             b(std::uint16_t{300});
             for (int i = 0; i < 300; ++i) b(i < 44 ? i % 4 : 99999);
             b.Line();
             b(std::uint16_t{3})(0)(1)(2).Line();
         }},
        {"float counts and double indices", Vertices(4) + Faces(3, "property list float double vertex_indices\n"),
         [](Body& b) {
             Square(b);
             // Cut to whole numbers as a cast does, the count 3.7 is 3 and the indices 0.0, 1.9
             // and 2.5 are 0, 1 and 2.
             b(3.7f)(0.0)(1.9)(2.5).Line();
             b(256.5f)(1.0)(2.0)(3.0);
             for (int i = 0; i < 256; ++i) b(1.0);
             b.Line();
             b(0.f).Line();
         }},
        {"short, uint and uchar indices, and a list the reader skips",
         Vertices(4) + Faces(2, "property list uchar short vertex_indices\nproperty list int uint other\n"),
         [](Body& b) {
             Square(b);
             // After the three short indices comes the list `other`: an int count of 2 and two
             // unsigned items. In the second face its count is -3 and no items follow, so a
             // negative count has to be taken as none. No record is ended with Line, as the case
             // is binary.
             b(std::uint8_t{3})(std::int16_t{0})(std::int16_t{1})(std::int16_t{3})(2)(7u)(8u);
             b(std::uint8_t{4})(std::int16_t{3})(std::int16_t{2})(std::int16_t{1})(std::int16_t{0})(-3);
         },
         true},
        {"uint indices and a char count", Vertices(4) + Faces(1, "property list char uint vertex_indices\n"),
         [](Body& b) {
             Square(b);
             b(std::int8_t{3})(3u)(2u)(1u).Line();
         }},
        {"the vertex_index spelling", Vertices(4) + Faces(1, "property list uint8 int32 vertex_index\n"),
         [](Body& b) {
             Square(b);
             Face(b, {0, 1, 2});
         }},
        {"face properties around the index list",
         Vertices(4) + Faces(2, "property float quality\n" + kIntList + "property uchar alpha\n"),
         [](Body& b) {
             Square(b);
             // A float stands before the list and a byte after it, so the index list does not
             // start at the beginning of the record and the next record does not start at the end
             // of the list.
             b(0.5f);
             Corners(b, {0, 1, 2});
             b(std::uint8_t{9}).Line();
             b(0.25f);
             Corners(b, {2, 3, 0});
             b(std::uint8_t{1}).Line();
         }},
        {"other elements, which the reader reads no data of",
         "element material 0\nproperty float shininess\n" + Vertices(4) + "element edge 5\nproperty int a\n" +
             Faces(1) + "element camera 1\nproperty float f\n",
         [](Body& b) {
             // The header declares five edges between the points and the faces, but no data is
             // written for them: the face follows the last point directly. A reader that skipped
             // five ints for the edges would lose its place. The camera's float comes last, behind
             // everything that is read.
             Square(b);
             Face(b, {0, 1, 2});
             b(1.f).Line();
         }},
        {"no faces at all", Vertices(4), Square},
        {"no vertices and no faces", Vertices(0) + Faces(0), [](Body&) {}},
        {"an empty face list", Vertices(4) + Faces(0), Square},
        {"an empty face element without an index list", Vertices(4) + Faces(0, "property float quality\n"), Square},
        {"a lone colour channel", Vertices(4, kXyz + "property uchar red\n") + Faces(1),
         [](Body& b) {
             for (int i = 0; i < 4; ++i) b(float(i))(0.f)(1.f)(std::uint8_t(i)).Line();
             Face(b, {0, 1, 2});
         }},
        {"vertex colours", Vertices(3, kXyz + "property uchar red\nproperty uchar green\nproperty uchar blue\n") + Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) b(float(i))(0.f)(1.f)(std::uint8_t(i))(std::uint8_t{2})(std::uint8_t{3}).Line();
             Face(b, {0, 1, 2});
         }},
        {"colours of other integer types, with alpha",
         Vertices(3, "property short blue\n" + kXyz + "property uint alpha\nproperty int8 green\nproperty ushort red\n") +
             Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i)
                 b(std::int16_t(-1 - i))(float(i))(0.f)(1.f)(300u + i)(std::int8_t(-7))(std::uint16_t(65535 - i)).Line();
             Face(b, {0, 1, 2});
         }},
        {"diffuse colours beside an incomplete plain set",
         Vertices(3, kXyz + "property uchar red\nproperty uchar diffuse_blue\nproperty uchar diffuse_green\n"
                            "property uchar diffuse_red\n") +
             Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i)
                 b(float(i))(0.f)(1.f)(std::uint8_t(9))(std::uint8_t(i))(std::uint8_t{2})(std::uint8_t{3}).Line();
             Face(b, {0, 1, 2});
         }},
        // A float colour becomes a byte through a clamped cast in binary files
        // and a plain one (undefined beyond the range) in text.
        {"float and double colours beyond a byte, and NaN",
         Vertices(5, kXyz + "property float red\nproperty double green\nproperty float32 blue\nproperty float64 alpha\n") +
             Faces(1),
         [](Body& b) {
             // One row per point, in the order red, green, blue, alpha. 255.9 checks truncation
             // against rounding, 256 and 511 are just past a byte or a multiple of it, 4294967040
             // is the largest float below 2^32, and 9.3e18 is just beyond 2^63, the end of a
             // signed 64-bit range.
             const double values[5][4] = {{0.5, 2, 300, 255.9}, {-1, -1.5, 1e10, -1e10}, {256, 511, 4294967040.0, 4294967296.0},
                                          {kQuietNan, -kQuietNan, kInf, -kInf}, {1e30, -1e30, 9.3e18, 65535}};
             for (int i = 0; i < 5; ++i)
                 b(float(i))(0.f)(1.f)(float(values[i][0]))(values[i][1])(float(values[i][2]))(values[i][3]).Line();
             Face(b, {0, 1, 2});
         }},
        {"normals of NaN and doubles", Vertices(3, kXyz + "property float nx\nproperty double ny\nproperty short nz\n") + Faces(1),
         [](Body& b) {
             // The three normal components have different types: a float signalling NaN, a double
             // and a short. The comma operator runs Floats first, so the coordinates and nx are
             // written before ny and nz.
             for (int i = 0; i < 3; ++i) Floats(b, {float(i), 0, 1, kSignallingNan}), b(0.1 * i)(std::int16_t(-i)).Line();
             Face(b, {0, 1, 2});
         }},
        {"vertex texture coordinates, with face ones the reader then skips",
         Vertices(3, kXyz + "property float texture_u\nproperty float texture_v\n") + Faces(1, kIntList + kTexcoords),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) Record(b, {float(i), 0, 1, 0.5f * float(i), 0.25});
             // Two values for three corners would not do as texture coordinates. The vertices have
             // their own, so this list is skipped by its count and its length does not matter.
             TexturedFace(b, {0, 1, 2}, {0, 1});
         },
         true},
        {"colours, normals and texture coordinates together",
         Vertices(3, kXyz + "property float u\nproperty float v\nproperty float nx\nproperty float ny\n"
                            "property float nz\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n") +
             Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i)
                 Floats(b, {float(i), 0, 1, 0.5, 0.5, 0, 0, 1}), b(std::uint8_t(i))(std::uint8_t(4))(std::uint8_t(5)).Line();
             Face(b, {0, 1, 2});
         }},
        {"a list among the vertex properties, of counts the reader skips, negative ones included",
         Vertices(3, kXyz + "property list int float extra\n") + Faces(1),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) {
                 Floats(b, {float(i), 0, 1});
                 // The counts are -1, 0 and 1, so an item follows for the last point alone.
                 // Reading -1 as an unsigned number would run over the rest of the file.
                 b(i - 1);
                 if (i == 2) b(2.f);
             }
             Face(b, {0, 1, 2});
         },
         true},
        // Each element of the name is read by the first one's description.
        {"two vertex elements", Vertices(3) + Faces(1) + Vertices(3),
         [](Body& b) {
             Points(b, 3);
             Face(b, {0, 1, 2});
             Record(b, {5, 5, 5});
             Record(b, {6, 6, 6});
             Record(b, {7, 7, 7});
         }},
        {"vertices, faces, vertices and faces again, with colours",
         Vertices(3, kXyz + "property uchar red\nproperty uchar green\nproperty uchar blue\n") +
             Faces(1, kIntList + "property uchar intensity\n") + Vertices(4) + Faces(2),
         [](Body& b) {
             for (int i = 0; i < 3; ++i) b(float(i))(1.f)(2.f)(std::uint8_t(i))(std::uint8_t(9))(std::uint8_t(8)).Line();
             Corners(b, {0, 1, 2});
             b(std::uint8_t{7}).Line();
             // Declared as four plain points but written as three with colours, because the first
             // vertex element's count and properties are what is applied again. The faces after
             // them carry an intensity byte for the same reason, although their own element
             // declares none.
             for (int i = 0; i < 3; ++i) b(float(-i))(3.f)(4.f)(std::uint8_t(5))(std::uint8_t(6))(std::uint8_t(i)).Line();
             Corners(b, {2, 1, 0});
             b(std::uint8_t{3}).Line();
             Corners(b, {1, 1, 0});
             b(std::uint8_t{4}).Line();
         }},
        {"an empty face element before the vertices", Faces(0) + Vertices(4), Square},
        {"faces without corners before the vertices", Faces(2) + Vertices(4),
         [](Body& b) {
             // A face without corners names no point, so it can be read and checked before any
             // point is known.
             Face(b, {});
             Face(b, {});
             Square(b);
         }},
        {"face intensity", Vertices(4) + Faces(1, kIntList + "property uchar intensity\n"),
         [](Body& b) {
             Square(b);
             Corners(b, {0, 1, 2});
             b(std::uint8_t{4}).Line();
         }},
        {"face colours", Vertices(4) + Faces(1, kIntList + "property uchar red\nproperty uchar green\nproperty uchar blue\n"),
         [](Body& b) {
             Square(b);
             Corners(b, {0, 1, 2});
             b(std::uint8_t{4})(std::uint8_t{5})(std::uint8_t{6}).Line();
         }},
        // The reader makes "RGBA" but then asks for "RGB" as the scalars.
        {"face intensity and colours with alpha, of other types",
         Vertices(4) + Faces(2, "property float alpha\nproperty int16 red\n" + kIntList +
                                    "property double intensity\nproperty uint green\nproperty char blue\n"),
         [](Body& b) {
             Square(b);
             // The record follows the header: float alpha and short red, the index list, then
             // double intensity, unsigned green and signed blue. Channels stand on both sides of
             // the list, so their place in the record depends on its length.
             b(0.5f)(std::int16_t{-1});
             Corners(b, {0, 1, 2});
             b(300.7)(257u)(std::int8_t{-2}).Line();
             b(kQuietNan)(std::int16_t{255});
             Corners(b, {3, 1, 2});
             b(-4.0)(0u)(std::int8_t{7}).Line();
         }},
        {"face intensity and colours without alpha",
         Vertices(4) + Faces(1, kIntList + "property uchar intensity\nproperty uchar red\nproperty uchar green\n"
                                           "property uchar blue\n"),
         [](Body& b) {
             Square(b);
             Corners(b, {0, 1, 2});
             b(std::uint8_t{1})(std::uint8_t{2})(std::uint8_t{3})(std::uint8_t{4}).Line();
         }},
        {"face colour channels that make no set, and an alpha without them",
         Vertices(4) + Faces(1, kIntList + "property uchar red\nproperty uchar green\nproperty uchar alpha\n"),
         [](Body& b) {
             Square(b);
             Corners(b, {0, 1, 2});
             b(std::uint8_t{1})(std::uint8_t{2})(std::uint8_t{3}).Line();
         }},
    });
}

// Faces with texture coordinates of their own give their points those
// coordinates; a point given others is copied, with its colour and normal,
// or replaced by a point that took those coordinates before.
TEST(FastRead, FaceTextureCoordinatesAsVtkReadsThem) {
    const std::string coloured = kXyz + "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                                        "property float nx\nproperty float ny\nproperty float nz\n";
    const auto colouredPoints = [](Body& b, int count) {
        for (int i = 0; i < count; ++i)
            b(float(i % 3))(float(i / 3))(0.f)(std::uint8_t(i))(std::uint8_t(2 * i))(std::uint8_t{7})(0.f)(0.f)(i == 1 ? kSignallingNan : 1.f)
                .Line();
    };
    // Twice this, 8e-7, is still within the tolerance, while three times, 1.2e-6, is beyond it.
    // The faces that use e, 2 * e and 3 * e thus fall on both sides of the limit.
    const float e = 4e-7f;  // within the reader's tolerance of 1e-6
    ExpectEachAsVtkReadsIt({
        {"seams that copy points, and coordinates shared again", Vertices(4) + Faces(4, kIntList + kTexcoords),
         [](Body& b) {
             Square(b);
             TexturedFace(b, {0, 1, 2}, {0, 0, 1, 0, 1, 1});
             // The first face gave point 0 the coordinate (0, 0); this one asks for (0.5, 0), so
             // the point is copied, while point 2 keeps its (1, 1). The next face asks for (0.5,
             // 0) at point 0 again and shares that copy instead of making another.
             TexturedFace(b, {0, 2, 3}, {0.5, 0, 1, 1, 0, 1});
             TexturedFace(b, {3, 2, 0}, {0, 1, 1, 1, 0.5, 0});
             TexturedFace(b, {1, 3, 0}, {1, 0, 0.25, 0.25, 0, 0});
         }},
        {"copies carry the colours and normals", Vertices(6, coloured) + Faces(4, kIntList + kTexcoords),
         [&](Body& b) {
             colouredPoints(b, 6);
             TexturedFace(b, {0, 1, 2}, {0, 0, 0.1f, 0, 0.2f, 0});
             TexturedFace(b, {1, 2, 3}, {0.5f, 0.5f, 0.2f, 0, 0.3f, 0.3f});
             TexturedFace(b, {4, 1, 5}, {0.5f, 0.5f, 0.9f, 0.9f, 0.5f, 0.5f});
             TexturedFace(b, {0, 5, 1}, {0.9f, 0.9f, 0.6f, 0.6f, 0.9f, 0.9f});
         }},
        // A coordinate only one point has taken gives that point to any
        // corner that takes it later, wherever its own point lies.
        {"a coordinate taken by one point, then by corners of others", Vertices(6) + Faces(3, kIntList + kTexcoords),
         [](Body& b) {
             Points(b, 6);
             TexturedFace(b, {0, 1, 2}, {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f});
             TexturedFace(b, {3, 4, 5}, {0.4f, 0.4f, 0.5f, 0.5f, 0.6f, 0.6f});
             // Points 0 and 1 alone have taken (0.1, 0.1) and (0.2, 0.2), so the corners written
             // as 5, 4 and 3 become points 0, 1 and 0.
             TexturedFace(b, {5, 4, 3}, {0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f});
         }},
        {"coordinates within the tolerance of one another, and just beyond it",
         Vertices(5) + Faces(5, kIntList + kTexcoords),
         [&](Body& b) {
             Points(b, 5);
             TexturedFace(b, {0, 1, 2}, {0.5f, 0.5f, 0.5f + e, 0.5f, 0.5f, 0.5f + 3 * e});
             TexturedFace(b, {2, 3, 4}, {0.5f - e, 0.5f, 0.5f + 2 * e, 0.5f + 2 * e, 0.5f, 0.5f});
             TexturedFace(b, {4, 1, 0}, {0.5f + e, 0.5f - e, 0.5f + 3 * e, 0.5f, 0.5f - 3 * e, 0.5f});
             TexturedFace(b, {0, 3, 1}, {0.25f, 0.25f, 0.5f + e, 0.5f + e, 0.5f - 2 * e, 0.5f});
             TexturedFace(b, {2, 0, 4}, {0.5f, 0.5f + 3 * e, 0.25f + e, 0.25f, 0.75f, 0.75f});
         }},
        // A point's coordinates differ from those a face gives it when they
        // lie 1e-6 apart or more; the corner then takes the point of the
        // closest coordinate within the tolerance, here another point's.
        {"coordinates the tolerance apart", Vertices(4) + Faces(4, kIntList + kTexcoords),
         [](Body& b) {
             Points(b, 4);
             TexturedFace(b, {0, 1, 2}, {0.5f, 0, 0.5f, 1.5e-6f, 0, 0.5f});
             TexturedFace(b, {3, 2, 1}, {0.25f, 0.25f, 1.5e-6f, 0.5f, 0.5f, 1.5e-6f});
             // The first corner's (0.5, 1e-6) lies 1e-6 from the (0.5, 0) of its own point 0, but
             // 5e-7 from the (0.5, 1.5e-6) that point 1 took in the first face, so point 1 is the
             // closer one.
             TexturedFace(b, {0, 2, 3}, {0.5f, 1e-6f, 1e-6f, 0.5f, 0.25f, 0.25f + 1e-6f});
             TexturedFace(b, {2, 0, 3}, {1e-6f, 0.5f + 1e-6f, 0.5f, 0, 0.25f + 1e-6f, 0.25f});
         }},
        // Points lie where others lie when each of their coordinates is
        // within 1e-6 of theirs.
        {"copies of points that lie where others lie", Vertices(6) + Faces(5, kIntList + kTexcoords),
         [](Body& b) {
             // Points 0 and 2 lie at x = 0, points 1 and 3 at 1e-7, so these four are at one place
             // by the rule above. Point 4 at 1.5e-6 is beyond the tolerance from them. Point 5 at
             // 1.6e-6 is close to point 4 in x but 1e-6 away in z.
             for (int i = 0; i < 6; ++i) Record(b, {float(i % 2) * 1e-7f + (i > 3 ? 1.5e-6f : 0), 0, i == 5 ? 1e-6f : 0});
             TexturedFace(b, {4, 5, 4}, {0.75f, 0.75f, 0.75f, 0.75f, 0.125f, 0.125f});
             TexturedFace(b, {0, 1, 2}, {0, 0, 0, 0, 0.5f, 0});
             TexturedFace(b, {3, 2, 1}, {0, 0, 0.25f, 0.25f, 0.75f, 0.75f});
             TexturedFace(b, {0, 3, 2}, {0.75f, 0.75f, 0.5f, 0, 0.25f, 0.25f});
             TexturedFace(b, {1, 0, 3}, {0.25f, 0.25f, 0.5f, 0, 0.5f, 0});
             TexturedFace(b, {5, 4, 0}, {0.25f, 0.25f, 0, 0, 0.125f, 0.125f});
         }},
        {"a point the tolerance from another on one axis", Vertices(3) + Faces(3, kIntList + kTexcoords),
         [](Body& b) {
             Record(b, {1.5e-6f, 0, 0});
             Record(b, {5, 5, 5});
             // 1e-7 from point 0 in x, well within the tolerance, but 1e-6 in z, which is the
             // tolerance itself. The first face gives points 0 and 1 the same coordinate, so when
             // point 2 asks for it in the last face the place has to decide, and z is the axis
             // that matters.
             Record(b, {1.6e-6f, 0, 1e-6f});
             TexturedFace(b, {0, 1, 1}, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f});
             TexturedFace(b, {2, 2, 2}, {0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f});
             TexturedFace(b, {2, 0, 1}, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f});
         }},
        // Lists of any other length are left aside; NaN never matches, and
        // a coordinate of -1 reads as unset.
        {"lists that do not match the corners, NaN and -1",
         Vertices(4) + Faces(6, kIntList + "property list ushort double texcoord\n"),
         [](Body& b) {
             Square(b);
             Corners(b, {0, 1, 2});
             b(std::uint16_t{4})(0.0)(0.0)(1.0)(1.0).Line();
             Corners(b, {0, 1, 2});
             // 262 modulo 256 is 6, exactly the length that three corners need. A reader that
             // keeps the count in a byte sees a matching list, and one that keeps it whole does
             // not, so the two must treat this alike.
             b(std::uint16_t{262});
             for (int i = 0; i < 262; ++i) b(0.125 * (i % 8));
             b.Line();
             Corners(b, {1, 2, 3});
             // A NaN compares unequal to everything, itself included, so a point given one cannot
             // be recognised as having that coordinate when the next face gives it the same again.
             b(std::uint16_t{6})(double(kQuietNan))(0.0)(1.0)(1.0)(-1.0)(-1.0).Line();
             Corners(b, {1, 2, 3});
             b(std::uint16_t{6})(double(kQuietNan))(0.0)(1.0)(1.0)(0.5)(0.5).Line();
             Corners(b, {3, 0, 1});
             b(std::uint16_t{6})(-1.0)(0.5)(0.0)(0.0)(double(kQuietNan))(0.0).Line();
             Corners(b, {});
             b(std::uint16_t{0}).Line();
         }},
        // The second element starts with every point unset again; the
        // points copied in the first stay, and so does what the storage of
        // their coordinates holds.
        {"two face elements with texture coordinates", Vertices(3) + Faces(2, kIntList + kTexcoords) + Faces(2),
         [](Body& b) {
             Points(b, 3);
             TexturedFace(b, {0, 1, 2}, {0, 0, 0.5f, 0, 0.5f, 0.5f});
             TexturedFace(b, {2, 1, 0}, {0.25f, 0.25f, 0.75f, 0, 0, 0.75f});
             TexturedFace(b, {1, 2, 0}, {0.125f, 0, 0.5f, 0.5f, 0.125f, 0});
             TexturedFace(b, {0, 2, 1}, {0.125f, 0.5f, 0.25f, 0.25f, 0.125f, 0});
         }},
        // Vertices read again after faces that copied points leave cells
        // naming points the mesh no longer has: nothing usable.
        {"vertices again after faces that copied points", Vertices(3) + Faces(1, kIntList + kTexcoords) + Vertices(3),
         [](Body& b) {
             Points(b, 3);
             // Point 0 stands at two corners with different coordinates, (0, 0) and (0.5, 0.5), so
             // the second becomes a copy, point 3. The three points read afterwards replace the
             // four, and the triangle still names point 3.
             TexturedFace(b, {0, 1, 0}, {0, 0, 0.5f, 0, 0.5f, 0.5f});
             Points(b, 3);
         }},
        {"a few coordinates beyond the square, which VTK's reader survives", Vertices(6) + Faces(4, kIntList + kTexcoords),
         [](Body& b) {
             Points(b, 6);
             TexturedFace(b, {0, 1, 2}, {1.5f, 0.5f, -0.25f, 2, 0.5f, 0.5f});
             // The coordinates may lie outside [0, 1] and even be infinite here because there are
             // few of them. Many distinct ones are the subject of
             // FaceTextureCoordinatesBeyondTheSquareAsWithinIt.
             TexturedFace(b, {3, 4, 5}, {3, -7, 1.5f, 0.5f, kInf, 0});
             TexturedFace(b, {2, 1, 0}, {1.5f, 0.5f, 1.5f, 0.5f, 1.0000001f, 1});
             TexturedFace(b, {5, 0, 3}, {1, 1, 2.5f, 0.5f, 3, -7});
         }},
    });
}

// Many points given one texture coordinate by their faces, then another:
// VTK's reader compares each corner with every point of the coordinate
// (seconds here, for 22,500 points).
TEST(FastRead, ManyPointsSharingAFaceTextureCoordinate) {
    // 150 x 150 gives 22,500 points and 2 * 149 * 149 = 44,402 triangles. Just two coordinates,
    // (0, 0) and (1, 1), are shared among them all, so the list of points behind each one is long.
    constexpr int kSide = 150;
    std::string elements = Vertices(kSide * kSide) + Faces(2 * (kSide - 1) * (kSide - 1), kIntList + kTexcoords);
    const std::string path = WriteFile("shared.ply", meshmark::testing::Ply(Encoding::LittleEndian, elements, [](Body& b) {
        for (int i = 0; i < kSide * kSide; ++i) Record(b, {float(i % kSide), float(i / kSide), 0});
        int f = 0;
        for (int r = 0; r + 1 < kSide; ++r) {
            for (int c = 0; c + 1 < kSide; ++c, ++f) {
                const int a = r * kSide + c, d = a + kSide;
                // f counts squares and a row has 149 of them, an odd number, so t alternates like
                // a chessboard along rows and columns alike. The second triangle of a square takes
                // 1 - t, which gives the corners on its diagonal both coordinates and so makes
                // copies necessary.
                const float t = float(f % 2);
                TexturedFace(b, {a, a + 1, d + 1}, {t, t, t, t, t, t});
                TexturedFace(b, {a, d + 1, d}, {1 - t, 1 - t, 1 - t, 1 - t, 1 - t, 1 - t});
            }
        }
    }));
    EXPECT_TRUE(ExpectPlyAsVtkReadsIt(path));
    // More points than the file holds proves that copies were made. If none were, the comparison
    // above would pass without touching the costly search.
    EXPECT_GT(meshmark::ReadMesh(ModelType::Ply, path).mesh->GetNumberOfPoints(), kSide * kSide);
}

// Text files: numbers as atoi, strtoul and atof read them, and lines by
// VTK's rules.
TEST(FastRead, TextPlyAsVtkReadsIt) {
    const std::string head = "ply\nformat ascii 1.0\n";
    const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n";
    // One property of each kind of number: float, double, int and the three colour channels as
    // uchar, uint and char, so one line of text passes through every conversion at once.
    const std::string typed = "property float x\nproperty double y\nproperty int z\nproperty uchar red\n"
                              "property uint green\nproperty char blue\n";
    // 4 characters, kMaxLineBytes - 6 blanks and 2 digits make kMaxLineBytes in all. The last
    // byte, the 2 of "12", is the one turned into a space, so z is read as 1. The case of 4094
    // bytes drops one blank, which keeps the 12 whole.
    const std::string longLine = "0 0 " + std::string(meshmark::ply::kMaxLineBytes - 6, ' ') + "12";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"numbers in every form the C library reads",
         head + Vertices(7, typed) + Faces(1) + "end_header\n" +
             "1e3 -0 +5 7 8 9\n"
             ".5 1. 0x1p3 -1 -1 -1\n"
             "inf -inf nan 256 4294967296 300\n"
             "1e400 1e-400 4.9e-324 12abc -12abc abc\n"
             "1e-40 3.4028236e38 -3.4028236e38 +-1 --1 +1\n"
             "\v12 \f3 0012 99999999999 -99999999999 1e10\n"
             "-nan 0x1.8p1 2.2250738585072011e-308 0x7fffffff 00000000000000000009 .\n"
             "3 0 1 2\n"},
        {"float counts and float indices",
         head + Vertices(3) + Faces(2, "property list float float vertex_indices\n") + "end_header\n" + triangle +
             "3.7 0 1.9 2.5\n2 -0.5 1e-3\n"},
        {"counts and indices of unsigned and char types",
         head + Vertices(3) + Faces(2, "property list uint uint vertex_indices\n") + "end_header\n" + triangle +
             "3 0 +1 002\n0003 2 1 0\n"},
        // strtoul and atoi part where the number leaves a long.
        {"unsigned words beyond any long",
         head + Vertices(3, "property uint x\nproperty uint y\nproperty uint z\nproperty uint red\nproperty uint green\n"
                            "property uint blue\n") +
             Faces(1) + "end_header\n18000000000000000000 99999999999999999999 -18000000000000000000 1 2 3\n"
             "1 0 0 18000000000000000000 9223372036854775808 -9223372036854775809\n0 1 0 0 0 0\n3 0 1 2\n"},
        // VTK's line buffer turns a line's 4095th byte into a space.
        {"a line of 4095 bytes, cut by one", head + Vertices(3) + Faces(1) + "end_header\n" + longLine + "\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"a line of 4094 bytes", head + Vertices(3) + Faces(1) + "end_header\n" + longLine.substr(0, 4) + longLine.substr(5) +
                                     "\n1 0 0\n0 1 0\n3 0 1 2\n"},
        // ... and renames a line's first "vertex_index", cutting the rest.
        {"vertex_index among the words of data lines",
         head + Vertices(3) + Faces(1) + "end_header\n0 0 1 vertex_index\n1 0 vertex_index\n0 1 0 xvertex_indexes 5\n3 0 1 2\n"},
        {"tabs, carriage returns and other separators",
         head + Vertices(3) + Faces(1) + "end_header\n0\t0\t0\r\n \t1 0\r0 \n0  1   0\n\t3\t0 1\t2\r\n"},
        {"words after the last property", head + Vertices(3) + Faces(1) + "end_header\n0 0 0 7 8\n1 0 0 x\n0 1 0\n3 0 1 2 9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ExpectPlyAsVtkReadsIt(WriteFile("text.ply", c.text))) << "VTK's path refused it";
    }
}

// A grid of side x side points split into triangles (or quads), with
// faults and other faces written over some of them, and bytes cut off the end.
struct GridPly {
    // PlyInPartsAsInOne fills this struct by position, so the order of the fields is part of its
    // table: a new field belongs at the end, with a default.
    const char* name;
    std::string vertexProperties = kXyz;
    std::string list = kIntList;
    bool quads = false;
    // Applied to faces that are written from the grid; a face replaced through `faceLines` keeps
    // the text given there. The points are numbered from 0, so an index of side * side is the
    // first one beyond them.
    std::vector<std::pair<int, int>> badCorners = {};  // (face, vertex index written there as its first corner)
    std::vector<int> quadFaces = {};              // faces written as quads among the triangles
    // Counted from the end of the finished bytes, so the same number cuts at different places in
    // text and in binary files.
    std::size_t cut = 0;
    std::vector<std::pair<int, std::string>> pointLines = {};  // text files only: lines written for points
    std::vector<std::pair<int, std::string>> faceLines = {};   // and for faces
    const char* lineEnd = "\n";                                // of a text file's records
};

// 160,000 points and 318,402 triangles. The fault cases place their faults by fractions of these
// numbers, so that they fall into different parts of the split.
constexpr int kGridSide = 400;  // enough records for eight parts of the fixed-size readers

// The grid's file; with `wideCounts`, the corner counts are of two bytes,
// which keeps the reader from reading the faces as records of one size.
std::string GridPlyBytes(const GridPly& grid, Encoding encoding, bool wideCounts = false) {
    const int side = kGridSide;
    const int cells = (side - 1) * (side - 1);
    std::string list = grid.list;
    // Replaces the word between "list " and the next space. In "property list uchar int
    // vertex_indices" that word starts at 14 and ends at 19, so the five letters of "uchar" give
    // way to "ushort" and the index type stays.
    if (wideCounts) list.replace(list.find("list ") + 5, list.find(' ', list.find("list ") + 5) - list.find("list ") - 5, "ushort");
    const std::string bytes = meshmark::testing::Ply(
        encoding, Vertices(side * side, grid.vertexProperties) + Faces(grid.quads ? cells : 2 * cells, list),
        [&](Body& b) {
            // The extra values written below, three bytes and three floats, fit the colours and
            // normals of PlyInPartsAsInOne. Other vertex properties would need values of their own
            // here.
            const bool extra = grid.vertexProperties != kXyz;
            for (int i = 0; i < side * side; ++i) {
                const auto line = std::find_if(grid.pointLines.begin(), grid.pointLines.end(),
                                               [&](const auto& written) { return written.first == i; });
                if (line != grid.pointLines.end()) {
                    b.Text(line->second);
                    continue;
                }
                // Quarters are exact in binary and in decimal, thirds in neither, so in text files
                // y depends on correct rounding. The third coordinate cycles through 0 to 10 and
                // keeps the grid from being flat.
                Floats(b, {float(i % side) * 0.25f, float(i / side) / 3.0f, float((i * 7) % 11)});
                if (extra) b(std::uint8_t(i % 251))(std::uint8_t(i % 13))(std::uint8_t(i % 7))(0.5f)(-0.5f)(1.0f);
                b.Line();
            }
            int f = 0;
            // Takes the corners by value because a bad index may overwrite the first. `f` is the
            // number of the face in the file: both ways out raise it, or the faults listed for
            // later faces would land on the wrong ones.
            const auto face = [&](std::vector<int> corners) {
                const auto line = std::find_if(grid.faceLines.begin(), grid.faceLines.end(),
                                               [&](const auto& written) { return written.first == f; });
                if (line != grid.faceLines.end()) {
                    b.Text(line->second);
                    ++f;
                    return;
                }
                for (const auto& bad : grid.badCorners) {
                    if (bad.first == f) corners[0] = bad.second;
                }
                // The width of the count has to match the type that the list declares after the
                // replacement above.
                if (wideCounts) b(std::uint16_t(corners.size()));
                else b(std::uint8_t(corners.size()));
                for (int c : corners) b(c);
                b.Line();
                ++f;
            };
            for (int r = 0; r + 1 < side; ++r) {
                for (int c = 0; c + 1 < side; ++c) {
                    // `a` is a square's first corner and `d` the one a row further on. For r = 1
                    // and c = 2 with 400 points a side, a = 402 and d = 802, so the triangles are
                    // {402, 403, 802} and {403, 803, 802}.
                    const int a = r * side + c, d = a + side;
                    if (grid.quads) {
                        face({a, a + 1, d + 1, d});
                        continue;
                    }
                    const bool quad = std::find(grid.quadFaces.begin(), grid.quadFaces.end(), f) != grid.quadFaces.end();
                    face(quad ? std::vector<int>{a, a + 1, d + 1, d} : std::vector<int>{a, a + 1, d});
                    face({a + 1, d + 1, d});
                }
            }
        });
    // The smaller of the two keeps the subtraction from wrapping round when `cut` exceeds the
    // file; the result is then empty.
    std::string cut = bytes.substr(0, bytes.size() - std::min(grid.cut, bytes.size()));
    if (encoding != Encoding::Ascii || std::string(grid.lineEnd) == "\n") return cut;
    // "end_header\n" is 11 characters long, so this is the first byte of the data. The header
    // keeps its plain line ends, and only the records get the other ones.
    const std::size_t body = cut.find("end_header\n") + 11;
    std::string ended = cut.substr(0, body);
    for (std::size_t i = body; i < cut.size(); ++i) ended += cut[i] == '\n' ? std::string(grid.lineEnd) : std::string(1, cut[i]);
    return ended;
}

std::string ReadingDifference(const meshmark::PlyReading& a, const meshmark::PlyReading& b) {
    // Compares from the coarse to the fine: the status, then the wording of the fault, and the
    // meshes when both readings gave one. Readings that were refused alike count as equal without
    // looking at any mesh.
    if (a.status != b.status) return "the statuses differ";
    if (a.problem != b.problem) return "'" + a.problem + "' against '" + b.problem + "'";
    if (a.status != meshmark::PlyReadStatus::Read) return {};
    return MeshDifference(a.mesh, b.mesh);
}

// The readers of many records in parts, one thread each: the same mesh and
// the same first fault whatever the number of threads, the fault a walk
// record by record finds (in the same file with counts of two bytes, whose
// faces are not read in parts), and VTK's mesh.
TEST(FastRead, PlyInPartsAsInOne) {
    // 318,402 faces, the last being number 318,401. In a binary file a triangle takes 13 bytes, so
    // a cut of 9 ends inside the last one, while a cut of faces * 13 + 100 removes them all and a
    // little more than eight of the 12-byte points.
    const int side = kGridSide, faces = 2 * (side - 1) * (side - 1), last = faces - 1;
    const std::string colourNormal = kXyz + "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                                            "property float nx\nproperty float ny\nproperty float nz\n";
    const GridPly grids[] = {
        {"triangles"},
        {"triangles of unsigned indices, coloured points with normals", colourNormal,
         "property list uint8 uint vertex_indices\n"},
        {"quads", kXyz, kIntList, true},
        {"signed counts", kXyz, "property list char int vertex_indices\n"},
        {"quads among the triangles", kXyz, kIntList, false, {}, {faces / 2, faces / 2 + 2, last - 1}},
        {"an index beyond the points in the last face", kXyz, kIntList, false, {{last, side * side}}},
        {"a negative index early and a later one beyond", kXyz, kIntList, false, {{last / 3, -1}, {last - 5, side * side}}},
        {"faults in two late faces", kXyz, kIntList, false, {{last - 2, side * side + 7}, {last, -3}}},
        {"a fault before a quad", kXyz, kIntList, false, {{faces / 2, -1}}, {faces / 2 + 1000}},
        {"a fault after a quad", kXyz, kIntList, false, {{faces / 2 + 1001, -1}}, {faces / 2}},
        {"the data cut inside the faces", kXyz, kIntList, false, {}, {}, 9},
        {"a fault, then the data cut", kXyz, kIntList, false, {{last - 8, -1}}, {}, 9},
        {"the data cut inside the points", kXyz, kIntList, false, {}, {}, std::size_t(faces) * 13 + 100},
        {"words beyond the properties, vertex_index and CR LF", kXyz, kIntList, false, {}, {}, 0,
         {{side * side / 3, "1 2 3 4 5"}, {side * side / 2, "7 8 vertex_index"}, {side * side - 1, "\t1\r2 3"}}, {}, "\r\n"},
        {"a point lacking a word late, one beyond the buffer later", kXyz, kIntList, false, {}, {}, 0,
         {{side * side * 2 / 5, "1 2"}, {side * side - 3, "1 2 " + std::string(5000, ' ') + "3"}}},
        {"a point line beyond the buffer last", kXyz, kIntList, false, {}, {}, 0,
         {{side * side - 1, "1 2 " + std::string(5000, ' ') + "3"}}},
        {"a vertex_index renamed past VTK's buffer", kXyz, kIntList, false, {}, {}, 0,
         {{side * side / 2, "1 2 3" + std::string(4080, ' ') + "vertex_index"}}},
        {"a face lacking items, a bad index just before it", kXyz, kIntList, false, {{last - 20, -1}}, {}, 0, {},
         {{last - 10, "5 1 2"}}},
        {"a negative count, a bad index after it", kXyz, kIntList, false, {{faces / 2, -1}}, {}, 0, {},
         {{faces * 2 / 5, "-1 0 1"}}},
        {"a face line without words, a long one after it", kXyz, kIntList, false, {}, {}, 0, {},
         {{faces * 2 / 3, ""}, {last - 1, "3 0 1 " + std::string(5000, ' ') + "2"}}},
        {"triangles and quads with words after their items", kXyz, kIntList, false, {}, {faces / 3, faces / 2}, 0, {},
         {{faces / 4, "3 0 1 2 7 8"}, {last, "4 0 1 2 3"}}},
    };
    for (const GridPly& grid : grids) {
        for (Encoding encoding : meshmark::testing::kEncodings) {
            // Lines written as text have no binary form, so grids with such lines are tried in
            // text alone.
            if (encoding != Encoding::Ascii && !(grid.pointLines.empty() && grid.faceLines.empty())) continue;
            SCOPED_TRACE(std::string(grid.name) + ", " + meshmark::testing::FormatName(encoding));
            const std::string bytes = GridPlyBytes(grid, encoding);
            meshmark::PlyReading one;
            {
                // The reading with one thread is the standard for all the others. The block ends
                // this choice of threads before the loop makes its own, and `one` is declared
                // outside so that it lasts.
                const meshmark::testing::ChosenThreads threads(1);
                one = meshmark::ReadPly(bytes);
            }
            for (unsigned count : meshmark::testing::kThreadCounts) {
                const meshmark::testing::ChosenThreads threads(count);
                EXPECT_EQ(ReadingDifference(meshmark::ReadPly(bytes), one), "") << count << " threads";
            }
            // A file that can be read is also held against VTK's mesh. What follows the `continue`
            // is for faulty files, where there is no mesh and the message is what counts.
            if (one.status == meshmark::PlyReadStatus::Read) {
                EXPECT_TRUE(ExpectPlyAsVtkReadsIt(WriteFile("parts.ply", bytes)));
                continue;
            }
            EXPECT_FALSE(one.problem.empty());
            // With counts of two bytes a triangle takes 14 bytes instead of 13, so the same cut
            // would end elsewhere in a record and the messages need not agree. In text the count
            // looks the same whatever its declared type, so the second file would test nothing
            // new.
            if (grid.cut == 0 && encoding != Encoding::Ascii) {
                EXPECT_EQ(meshmark::ReadPly(GridPlyBytes(grid, encoding, true)).problem, one.problem);
            }
        }
    }
}

// VTK's reader reads text numbers with the C library, under the locale in
// force: with a decimal comma "1,5" is one number and "1.5" ends at the
// point. The project's reader reads them alike.
TEST(FastRead, TextPlyUnderADecimalCommaAsVtkReadsIt) {
    // Copied into a string because the pointer refers to storage of the C library that the later
    // setlocale calls may overwrite.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* locale = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
        // A failed setlocale returns null and leaves the locale as it was, so the loop can try
        // names until one is installed. The first success stays in force for the readings below.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            locale = name;
            break;
        }
    }
#ifdef MESHMARK_TEST_LOCALE_DIR
    if (locale == nullptr) {  // the one the build made; glibc reads LOCPATH on every setlocale
        const char* saved = std::getenv("LOCPATH");
        // The value is copied before setenv, which may invalidate the pointer from getenv. The
        // pointer is afterwards only tested for null, to tell a variable that was unset from one
        // that was empty, so that the right state is restored.
        const std::string previousPath = saved == nullptr ? "" : saved;
        setenv("LOCPATH", MESHMARK_TEST_LOCALE_DIR, 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) locale = "de_DE.UTF-8";
        if (saved == nullptr) unsetenv("LOCPATH"); else setenv("LOCPATH", previousPath.c_str(), 1);
    }
#endif
    if (locale == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Under a decimal comma the first point's "1,5" is 1.5 and its "2.5" stops at the point and
    // gives 2, the values checked at the end. "0,5e1" is 5, and ".5" has no digits before the
    // point and gives 0.
    const std::string path = WriteFile("comma.ply", "ply\nformat ascii 1.0\n" + Vertices(3) + Faces(1) +
                                                        "end_header\n1,5 2.5 -3,25\n1e3 0,5e1 .5\n0 1,0 2\n3 0 1 2\n");
    const MeshRead quick = meshmark::ReadMesh(ModelType::Ply, path, ReadPath::Fast);
    const MeshRead reference = meshmark::ReadMesh(ModelType::Ply, path, ReadPath::Vtk);
    // Restored before the first check: ASSERT_EQ leaves the function on failure, and the comma
    // would then stay in force for the tests that follow.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(MeshDifference(quick.mesh, reference.mesh), "") << locale;
    ASSERT_EQ(quick.mesh->GetNumberOfPoints(), 3);
    double p[3];
    quick.mesh->GetPoint(0, p);
    // Agreement with VTK alone would also hold if neither reader honoured the locale. These two
    // values prove that the comma was in force: without it x would be 1 and y 2.5.
    EXPECT_EQ(p[0], 1.5);
    EXPECT_EQ(p[1], 2.0);
}

// Points crowded within 1e-6 of one another, half of them given one texture
// coordinate first and the other half another, then all of them the first:
// VTK's reader looks at every point of the first coordinate for each corner
// of the others. A few hundred are read as VTK reads them; thousands are
// refused, where finding their copies would grow with the square of their
// number.
TEST(FastRead, FaceTexturesOfCrowdedPoints) {
    // Makes 2 * half points and 3 * half faces: one face for each point with its first coordinate,
    // then one for each point of the second half with the coordinate of the first half.
    const auto file = [](int half) {
        return meshmark::testing::Ply(Encoding::LittleEndian, Vertices(2 * half) + Faces(3 * half, kIntList + kTexcoords),
                                      [&](Body& b) {
                                          // Within a half the points are 1e-9 apart in y. The
                                          // halves are 1.5e-6 apart in x, beyond the tolerance, so
                                          // a corner of the second half asking for the first
                                          // half's coordinate finds many points that have it and
                                          // none of the original ones at its own place.
                                          for (int i = 0; i < 2 * half; ++i) Record(b, {i < half ? 0.0f : 1.5e-6f, float(i % half) * 1e-9f, 0});
                                          for (int i = 0; i < 2 * half; ++i) {
                                              const float t = i < half ? 0.25f : 0.5f;
                                              TexturedFace(b, {i, i, i}, {t, t, t, t, t, t});
                                          }
                                          for (int i = half; i < 2 * half; ++i)
                                              TexturedFace(b, {i, i, i}, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f});
                                      });
    };
    // 600 points and 900 faces, small enough for both readers. The file of 6000 points below has
    // the same pattern at ten times the size, where the work for the square of the number is a
    // hundredfold.
    EXPECT_TRUE(ExpectPlyAsVtkReadsIt(WriteFile("crowded.ply", file(300))));
    const std::string crowded = WriteFile("crowded.ply", file(3000));
    const meshmark::PlyReading reading = meshmark::ReadPly(file(3000));
    EXPECT_EQ(reading.status, meshmark::PlyReadStatus::Refused);
    // Tells this refusal from that of a faulty file: the data is valid and what stops the reading
    // is the time it would take.
    EXPECT_TRUE(reading.refusedForVtksTime);
    EXPECT_NE(reading.problem.find("crowded within 0.000001"), std::string::npos) << reading.problem;
    // Here the two paths differ on purpose, so ExpectPlyAsVtkReadsIt cannot be used: the fast path
    // refuses the file without handing it to VTK, while the VTK path still reads it.
    EXPECT_EQ(meshmark::ReadMesh(ModelType::Ply, crowded, ReadPath::Fast).readBy, nullptr);
    EXPECT_NE(meshmark::ReadMesh(ModelType::Ply, crowded, ReadPath::Vtk).readBy, nullptr) << "VTK's reader survives it";
}

// A tiled texture: coordinates at many u beyond 1 that share one v. VTK's
// locator divides their node without end and crashes the process; the
// project's reader reads them by the rules of coordinates inside [0, 1]:
// the mesh of the same file with u scaled into [0, 1] (which keeps which
// coordinates coincide) but for those coordinates themselves.
TEST(FastRead, FaceTextureCoordinatesBeyondTheSquareAsWithinIt) {
    constexpr int kTiles = 4, kColumns = 64;  // 192 distinct u beyond 1 at each v
    // One face a column gives every coordinate to a point seen first; a
    // second one gives points coordinates they do not have.
    const auto file = [&](float scale, bool secondFaces) {
        // 4 * 64 + 1 = 257 points in each of two rows, 514 in all. One face for each column leaves
        // point 257, the first of the second row, without a texture coordinate; the second faces
        // give it one.
        const int side = kTiles * kColumns + 1;
        const int faces = (secondFaces ? 2 : 1) * (side - 1);
        return meshmark::testing::Ply(Encoding::LittleEndian, Vertices(2 * side) + Faces(faces, kIntList + kTexcoords),
                                      [&](Body& b) {
                                          for (int row = 0; row < 2; ++row) {
                                              for (int i = 0; i < side; ++i) Record(b, {float(i), float(row), 0});
                                          }
                                          for (int i = 0; i + 1 < side; ++i) {
                                              // i / 64 is exact in a float, and so is its product
                                              // with a scale of 1 or 1/4, both powers of two. That
                                              // is why the coordinates of the two files can be
                                              // compared exactly after multiplying by kTiles. The
                                              // largest u is 256 / 64 = 4.
                                              const float u0 = float(i) / kColumns * scale, u1 = float(i + 1) / kColumns * scale;
                                              TexturedFace(b, {i, i + 1, side + i + 1}, {u0, 0, u1, 0, u1, 1});
                                              // Point i got (u0, 0) from the first face and is
                                              // asked for (u0, 0.5) here, which forces a copy in
                                              // each column. The other two corners ask for what
                                              // their points have or will have, so they need none.
                                              if (secondFaces) TexturedFace(b, {i, side + i + 1, side + i}, {u0, 0.5f, u1, 1, u0, 1});
                                          }
                                      });
    };
    for (const bool secondFaces : {false, true}) {
        SCOPED_TRACE(secondFaces ? "with faces that copy points" : "every coordinate a point's first");
        const std::string tiled = WriteFile("tiled.ply", file(1.0f, secondFaces));
        const std::string scaled = WriteFile("scaled.ply", file(1.0f / kTiles, secondFaces));
        // Calls ReadPly directly, because the flag checked next belongs to its result and not to a
        // MeshRead.
        const meshmark::PlyReading reading = meshmark::ReadPly(meshmark::testing::ReadBytes(tiled));
        ASSERT_EQ(reading.status, meshmark::PlyReadStatus::Read) << reading.problem;
        EXPECT_TRUE(reading.vtkReaderCrashes);
        // The VTK path has to refuse the file on its own before VTK's reader is started; if it did
        // not, the crash would take the whole test process with it.
        EXPECT_EQ(meshmark::ReadMesh(ModelType::Ply, tiled, ReadPath::Vtk).readBy, nullptr) << "VTK's reader would crash";
        ASSERT_TRUE(ExpectPlyAsVtkReadsIt(scaled));

        const MeshRead within = meshmark::ReadMesh(ModelType::Ply, scaled, ReadPath::Fast);
        vtkDataArray* textures = reading.mesh->GetPointData()->GetTCoords();
        vtkDataArray* expected = within.mesh->GetPointData()->GetTCoords();
        ASSERT_EQ(textures->GetNumberOfTuples(), expected->GetNumberOfTuples());
        for (vtkIdType i = 0; i < expected->GetNumberOfTuples(); ++i) {
            // -1 marks a point that no face gave a coordinate, such as point 257 when there are no
            // second faces. It is a mark and not a position, so it must not be scaled: -1 * 4
            // would ask for -4.
            const bool unset = expected->GetComponent(i, 0) == -1;
            EXPECT_EQ(textures->GetComponent(i, 0), unset ? -1 : expected->GetComponent(i, 0) * kTiles) << i;
            EXPECT_EQ(textures->GetComponent(i, 1), expected->GetComponent(i, 1)) << i;
        }
        // With the coordinates made equal, the comparison covers all the rest of the mesh: points,
        // their order, the cells and the copies. It has to follow the loop above, as it overwrites
        // the values checked there.
        textures->DeepCopy(expected);
        EXPECT_EQ(MeshDifference(reading.mesh, within.mesh), "");
        if (secondFaces) {
            // The second faces make at least one copy beyond the 514 points of the file, so the
            // case reaches the code that it is named for.
            EXPECT_GT(reading.mesh->GetNumberOfPoints(), 2 * (kTiles * kColumns + 1));
        }
    }
}

// Triangles as a binary STL file writes them.
struct Triangle {
    // x, y and z of the three corners in turn, 36 bytes that Stl writes out as they stand.
    float corners[9];
};

// `count` is given apart from the triangles so that a case can state a number that is not true. A
// header shorter than 80 characters is filled with NULs and a longer one is cut, so the count
// stands at byte 80 and the first record at byte 84.
std::string Stl(const std::vector<Triangle>& triangles, std::uint32_t count, const char* header = "binary") {
    std::string bytes(header);
    bytes.resize(80, '\0');
    // The count goes out lowest byte first whatever the host's order: 300 becomes 2C 01 00 00. The
    // shift binds tighter than the &, so each step takes one byte.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(count >> shift & 0xFF);
    for (const Triangle& t : triangles) {
        const float normal[3] = {0, 0, 1};
        bytes.append(reinterpret_cast<const char*>(normal), sizeof normal);
        bytes.append(reinterpret_cast<const char*>(t.corners), sizeof t.corners);
        // Two bytes of attributes end a record of 12 + 36 + 2 = 50. They are not zero, so a reader
        // that took them for the start of the next record would go wrong visibly.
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
    // Puts two broken records of 26 and 38 bytes behind the first whole one at byte 134. With the
    // three whole ones they make the five that the header counts, and what follows them no longer
    // starts at a multiple of 50.
    withShortRecords.insert(84 + 50, Stl(shared, 0).substr(84, 26) + Stl(shared, 0).substr(84, 38));
    // Triangles of their own points at first, more than a closed surface of
    // that many triangles has, then sharing them: the table grows by the
    // rate the first ones show, and the later triangles find the earlier ones.
    std::vector<Triangle> separate;
    for (int i = 0; i < 20000; ++i) {
        const float x = float(i);
        // Each triangle has an x of its own, so 20,000 triangles bring 60,000 different points. A
        // closed surface of triangles has about half as many points as triangles, some 10,000
        // here.
        separate.push_back({{x, 0, 0, x, 1, 0, x, 0, 1}});
    }
    // Appends 2,858 triangles again, each with corners seen long before. The bound is the original
    // 20,000 and not size(), which grows with each step.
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
        // The mesh alone does not show whether a fault was reported, so the first error has to
        // have the same words on both paths; two empty texts mean that neither reported one.
        EXPECT_EQ(FirstReadError(ModelType::Stl, path, ReadPath::Fast), FirstReadError(ModelType::Stl, path, ReadPath::Vtk));
    }
}

// Binary STL files of more triangles than one block of merging, each
// block split into parts: the mesh must be VTK's whatever the number of
// threads, and so must its cleaning.
TEST(FastRead, LargeBinaryStlAsVtkReadsItWithAnyNumberOfThreads) {
    // The triangles of a side x side grid of squares, each corner once per
    // triangle as STL stores it.
    const int side = 300;
    // 300 x 300 squares give 180,000 triangles with 540,000 stored corners, which merge to 301 x
    // 301 = 90,601 points.
    std::vector<Triangle> grid;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float x0 = float(x), y0 = float(y), x1 = x0 + 1, y1 = y0 + 1;
            grid.push_back({{x0, y0, 0.5f, x1, y0, 0.5f, x1, y1, 0.5f}});
            grid.push_back({{x0, y0, 0.5f, x1, y1, 0.5f, x0, y1, 0.5f}});
        }
    }
    std::vector<Triangle> shuffled = grid;
    for (std::size_t i = shuffled.size(); i > 1; --i) std::swap(shuffled[i - 1], shuffled[(i * 7919) % i]);
    // Every 50th triangle degenerate (a corner moved onto another), every
    // 70th with a NaN corner, and a stretch of NaN triangles.
    std::vector<Triangle> odd = shuffled;
    for (std::size_t i = 0; i < odd.size(); ++i) {
        float* c = odd[i].corners;
        // Moves the third corner onto the first.
        if (i % 50 == 0) std::copy(c, c + 3, c + 6);
        // The y of the second corner. The two corners beside it stay ordinary points and can still
        // merge with those of the neighbours.
        if (i % 70 == 0) c[4] = kQuietNan;
        // Triangles 60,001 to 60,999. The x of all three corners is NaN, so none of them merges
        // with anything and this stretch adds three points for each triangle, far more than its
        // surroundings do.
        if (i > 60000 && i < 61000) c[0] = c[3] = c[6] = kQuietNan;
    }
    const struct {
        const char* name;
        // A reference, so that the large lists are not copied; they are locals of the test and
        // outlive the table.
        const std::vector<Triangle>& triangles;
    } cases[] = {{"a grid in order", grid}, {"a grid shuffled", shuffled},
                 {"shuffled, with degenerate triangles and NaN corners", odd}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            WriteFile("large.stl", Stl(c.triangles, static_cast<std::uint32_t>(c.triangles.size())));
        const MeshRead reference = meshmark::ReadMesh(ModelType::Stl, path, ReadPath::Vtk);
        // Made once for each case, as the reference does not depend on the number of threads. The
        // variable keeps the result of the cleaning alive through the loop, where its output is
        // asked for again and again.
        auto cleanedReference = meshmark::CleanMeshWithVtk(reference.mesh);
        for (const unsigned threads : meshmark::testing::kThreadCounts) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const meshmark::testing::ChosenThreads chosen(threads);
            const MeshRead quick = meshmark::ReadMesh(ModelType::Stl, path, ReadPath::Fast);
            // Without this a fall back to VTK would compare VTK's mesh with itself and pass for
            // every number of threads.
            EXPECT_TRUE(ReadFast(quick));
            EXPECT_EQ(MeshDifference(quick.mesh, reference.mesh), "");
            EXPECT_EQ(MeshDifference(meshmark::CleanMesh(quick.mesh, meshmark::ReadPoints::Distinct),
                                     cleanedReference->GetOutput()),
                      "");
        }
    }
}

// An ASCII facet, in the words exporters write.
std::string Facet(const std::string& a, const std::string& b, const std::string& c) {
    // The corners go in as they are, so a case can put in too few numbers, too many, or text that
    // is no number at all and leave the rest of the facet intact.
    return "facet normal 0 0 1\n  outer loop\n    vertex " + a + "\n    vertex " + b + "\n    vertex " + c +
           "\n  endloop\nendfacet\n";
}
std::string Solid(const std::string& facets, const std::string& name = "t") {
    // The default name makes "solid t" and "endsolid t". Solids joined one after another form a
    // file of several, and text added behind the last one tests what may follow it.
    return "solid " + name + "\n" + facets + "endsolid " + name + "\n";
}

// The triangles of a side x side grid of squares.
std::string GridFacets(int side) {
    std::string facets;
    // All corners have whole x and y, so neighbouring facets spell a shared corner with the same
    // characters. A side of 40 gives 2 * 40 * 40 = 3200 facets.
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
    // A count, or one of the two negative marks above, which no real count can equal. It is
    // checked on VTK's mesh; the fast path is tied to it through the comparison of the two.
    vtkIdType triangles;  // what VTK's reader reads
};

void ExpectAsciiCasesReadAsVtkReadsThem(const std::vector<AsciiCase>& cases) {
    for (const AsciiCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("ascii.stl", c.bytes);
        // A text that VTK's reader refuses still counts as read by the fast path, with an empty
        // mesh and the same error, so `true` holds for the faulty cases too.
        ExpectSameBothWays(ModelType::Stl, path, true);
        EXPECT_EQ(FirstReadError(ModelType::Stl, path, ReadPath::Fast), FirstReadError(ModelType::Stl, path, ReadPath::Vtk));
        const MeshRead reference = meshmark::ReadMesh(ModelType::Stl, path, ReadPath::Vtk);
        if (c.triangles == kNothingRead) {
            // A mesh without a points array tells a refused text from an empty solid, which is
            // read and expected to have 0 triangles.
            EXPECT_EQ(reference.mesh->GetPoints(), nullptr);
        } else if (c.triangles != kUnchecked) {
            EXPECT_EQ(reference.mesh->GetNumberOfPolys(), c.triangles);
        }
    }
}

TEST(FastRead, AsciiStlAsVtkReadsIt) {
    const std::string a = "0 0 0", b = "1 0 0", c = "0 1 0", d = "1 1 0";
    const std::string triangle = Facet(a, b, c);
    // Longer than the reader's buffer, so the first word of the file lies in a later piece than
    // the start of its line.
    const std::string longBlank(300, ' ');
    // 250 spaces leave the reader's buffer of 254 characters room for "vert".
    const std::string cutWord = "solid t\nfacet normal 0 0 1\nouter loop\n" + std::string(250, ' ') + "vertex 0 0 0\n";
    // "vertex 0 0" takes 10 characters and 244 blanks fill the buffer of 254, so the third number
    // falls outside it and the line seems to have two.
    const std::string cutNumbers = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0" + std::string(260, ' ') + "0\n";
    // DetectFileType calls the first 256 bytes binary from 13 bytes (5.1%)
    // outside printable ASCII, tab, CR and LF on; 12 are 4.7%. NULs from
    // byte 80 on, so that read as binary the header counts no triangles.
    auto withOddBytes = [&](std::size_t count) {
        // "solid t" and 73 blanks are 80 bytes, which puts the NULs where a binary file has its
        // count. Each facet is 102 bytes long and three of them carry the text past 256 bytes, so
        // the share is taken of a full 256 and not of a shorter file.
        return "solid t" + std::string(73, ' ') + std::string(count, '\0') + "\n" + triangle + triangle + triangle +
               "endsolid\n";
    };
    // The numbers count what is left after degenerate facets are dropped. In the case of signed
    // zeros, NaNs and degenerate facets, -0 equals 0, so the first of the five has two equal
    // corners, as have the last two; the NaN facet stays because its corners are not equal, which
    // leaves 2.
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
    // Kept in a variable to the end of the test, because both the readings inside the helper and
    // the one after it depend on the locale.
    const meshmark::testing::DecimalCommaLocale locale;
    if (locale.name() == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string b = "1 0 0", c = "0 1 0";
    ExpectAsciiCasesReadAsVtkReadsThem({
        {"decimal commas", Solid(Facet("1,5 -2,25 3e-1", b, c) + Facet("0,5 0,5 0,5", b, c)), 2},
        {"decimal points", Solid(Facet("1.5 2 3", b, c)), kNothingRead},
        {"integers", Solid(Facet("0 0 0", b, c)), 1},
    });
    // The cases above compare the two readers with each other; this checks the numbers themselves,
    // so that two readers ignoring the locale alike would not pass. No read path is named, so the
    // default one is tested.
    const MeshRead read = meshmark::ReadMesh(ModelType::Stl, WriteFile("comma.stl", Solid(Facet("1,5 -2,25 3", b, c))));
    ASSERT_EQ(read.mesh->GetNumberOfPoints(), 3);
    double p[3];
    read.mesh->GetPoint(0, p);
    EXPECT_EQ(p[0], 1.5);
    EXPECT_EQ(p[1], -2.25);
}

// Unpacks a gzipped mesh into the temporary folder.
std::string Gunzipped(const fs::path& source) {
    // stem() drops the last extension alone: "part.ply.gz" becomes "part.ply", which keeps the
    // ending that tells the model type.
    const std::string target = (Folder() / source.stem()).string();
    gzFile in = gzopen(source.string().c_str(), "rb");
    if (in == nullptr) return {};
    std::ofstream out(target, std::ios::binary);
    char buffer[1 << 16];
    int got;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0) out.write(buffer, got);
    gzclose(in);
    // gzread returns 0 at the end of the data and a negative number on an error. A mesh unpacked
    // in part is thus reported as an empty path, on which the caller stops, rather than as a file
    // to read.
    return got == 0 ? target : std::string();
}

TEST(FastRead, EveryRealMeshAsVtkReadsIt) {
    const fs::path folder = meshmark::testing::MeshFolder();
    // The meshes are not needed for the build, so a missing folder skips the test instead of
    // failing it.
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no meshes at " << folder;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // The type is judged by the name without ".gz", so that "part.stl.gz" counts as STL. Files
        // with other endings are passed over.
        fs::path name = entry.path().extension() == ".gz" ? entry.path().stem() : entry.path();
        const ModelType type = name.extension() == ".ply" ? ModelType::Ply
                               : name.extension() == ".stl" ? ModelType::Stl
                                                            : ModelType::Unsupported;
        if (type == ModelType::Unsupported || !entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        const std::string path = entry.path().extension() == ".gz" ? Gunzipped(entry.path()) : entry.path().string();
        ASSERT_FALSE(path.empty());
        // Does not ask which path read the file, since a real mesh may be one that the fast path
        // hands on; what matters is that the result is the same.
        const MeshRead quick = ExpectSameReads(type, path);
        // Read in parts, the same mesh whatever the number of threads.
        for (unsigned count : meshmark::testing::kThreadCounts) {
            const meshmark::testing::ChosenThreads threads(count);
            // Compared with the first fast reading, which used the default number of threads and
            // was itself held against VTK's, so VTK's slower reading is not repeated for each
            // count.
            EXPECT_EQ(MeshDifference(meshmark::ReadMesh(type, path, ReadPath::Fast).mesh, quick.mesh), "")
                << count << " threads";
        }
        // For a packed mesh `path` is the unpacked copy, and removing it here keeps the temporary
        // folder from filling up. For any other entry it is the mesh itself, which must stay.
        if (entry.path().extension() == ".gz") fs::remove(path);
    }
}

}  // namespace
