/*
 * Builds binary STL files in memory from a flat triangle grid, damages their header count or
 * length, and checks how they are read. Each variant is written to disk and taken through the
 * guard, the default loader and the loader's VTK path. Where the guard accepts a file, both loader
 * results must equal a direct read by vtkSTLReader, compared as text through DescribeMesh. Where
 * it refuses, the VTK path must give an empty mesh while the default path still reads the whole
 * records. A second test does the comparison on mesh files from disk, where they are present.
 */
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>
#include <vtksys/Directory.hxx>
#include <vtksys/SystemTools.hxx>

#include "mesh_folder.h"
#include "model/read_mesh.h"
#include "test_meshes.h"
#include "model/stl_precheck.h"
#include "work_dir.h"

namespace {

using meshmark::testing::DescribeMesh;

using meshmark::StlFileIsSafe;

constexpr int kGridSide = 40;  // 40 x 40 squares: 3200 triangles on 1681 points
constexpr std::uint32_t kTriangles = 2 * kGridSide * kGridSide;
// Twelve 4-byte floats (a normal and three vertices) and two attribute bytes: 48 + 2.
constexpr std::size_t kRecordBytes = 50;
// The most triangles a count may claim beyond the records: VTK's reader then
// reserves at most kStlReservationSlack bytes more than they need.
constexpr std::uint32_t kToleratedExcess =
    static_cast<std::uint32_t>(meshmark::kStlReservationSlack / meshmark::kVtkStlBytesPerTriangle);

// Shifting takes the lowest byte first, so the result does not depend on the host's byte order:
// 3200 (0x0C80) becomes 80 0C 00 00.
void PutLittleEndian(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift & 0xFF);
}

void PutFloats(std::string& bytes, std::initializer_list<float> values) {
    for (float value : values) {
        std::uint32_t bits;
        // Copying the bytes is the defined way to get a float's bit pattern; a pointer cast would
        // break the aliasing rules.
        std::memcpy(&bits, &value, sizeof bits);
        PutLittleEndian(bytes, bits);
    }
}

// One 50-byte record for half of the unit square at (x, y). Corner 0 gives (0,0), (1,0), (1,1) and
// corner 1 gives (0,0), (1,1), (0,1), so the two share the diagonal and both wind
// counterclockwise, in agreement with the normal (0, 0, 1).
std::string Record(float x, float y, int corner) {
    const float dx[2][3] = {{0, 1, 1}, {0, 1, 0}};
    const float dy[2][3] = {{0, 0, 1}, {0, 1, 1}};
    std::string record;
    PutFloats(record, {0, 0, 1});
    for (int i = 0; i < 3; ++i) PutFloats(record, {x + dx[corner][i], y + dy[corner][i], 0});
    record.append(2, '\0');
    return record;
}

// The records of a flat grid, two triangles per square.
std::vector<std::string> GridRecords() {
    std::vector<std::string> records;
    for (int row = 0; row < kGridSide; ++row) {
        for (int column = 0; column < kGridSide; ++column) {
            for (int corner = 0; corner < 2; ++corner)
                records.push_back(Record(float(column), float(row), corner));
        }
    }
    return records;
}

// The count is written as given and never checked against the records, which lets a case claim
// more or fewer than follow. The header is padded to 80 bytes, so with the 4-byte count the
// records start at byte 84.
std::string BinaryStl(std::uint32_t count, const std::vector<std::string>& records) {
    std::string bytes = "grid";
    bytes.resize(80, '\0');
    PutLittleEndian(bytes, count);
    for (const std::string& record : records) bytes += record;
    return bytes;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (meshmark::testing::ProgramFolder() / name).string();
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a reader opens the path. Binary mode keeps bytes that look like newlines
    // unchanged on every platform.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The reference answer: VTK's reader with no guard before it, so it reserves whatever the header's
// count asks for. Call it only on files whose count is affordable.
std::string ReadUnchecked(const std::string& path) {
    auto reader = vtkSmartPointer<vtkSTLReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    return DescribeMesh(reader->GetOutput());
}

meshmark::MeshRead ReadThroughLoader(const std::string& path) {
    return meshmark::ReadMesh(meshmark::ModelType::Stl, path);
}

// The loader reads every binary file by its whole records, as VTK's reader
// does; the guard keeps only VTK's own reader from files whose count would
// make it reserve a gigabyte more than the data needs.
TEST(StlPrecheck, ReadsWhatVtkReadsAndGuardsItsReservation) {
    const std::vector<std::string> grid = GridRecords();
    const std::string whole = BinaryStl(kTriangles, grid);

    // What a converter writes for a point and a line primitive it counts in
    // the header: a normal, one or two vertices and the attribute bytes.
    std::vector<std::string> withShortRecords = grid;
    // 26 bytes are a normal, one vertex and two attribute bytes (12 + 12 + 2); 38 bytes have a
    // second vertex. Together they add 64 bytes, so every record after them lies 14 bytes off the
    // 50-byte steps.
    withShortRecords.insert(withShortRecords.begin() + 100, {grid[0].substr(0, 26), grid[0].substr(0, 38)});

    struct Case {
        const char* name;
        std::string bytes;
        vtkIdType polys;
        const char* problem = "";  // of the guard
    };
    // The expected polygons follow from the bytes present, not from the count. Cutting 1404 bytes
    // removes 28 records and 4 bytes of another, so 29 triangles are lost; cutting one byte loses
    // only the last. The first refused count, 15,793,521, is the 3,200 records plus the tolerated
    // 15,790,320 plus one, so the message expected there changes if either constant behind the
    // limit does.
    const Case cases[] = {
        {"well formed", whole, kTriangles},
        {"count above the records, ending on a record", BinaryStl(kTriangles + 66, grid), kTriangles},
        {"count of zero", BinaryStl(0, grid), kTriangles},
        {"count negative as an int", BinaryStl(0xFFFFFFFFu, grid), kTriangles},
        {"bytes after the last record", whole + "junk", kTriangles},
        {"cut at a record boundary", whole.substr(0, whole.size() - 200 * kRecordBytes), kTriangles - 200},
        // VTK's reader reserves for a million triangles more than it reads.
        {"count a million above the records", BinaryStl(kTriangles + (1u << 20) + 1, grid), kTriangles},
        {"count at the tolerated limit", BinaryStl(kTriangles + kToleratedExcess, grid), kTriangles},
        {"cut short of its count inside a record", whole.substr(0, whole.size() - 1404), kTriangles - 29},
        {"cut one byte short", whole.substr(0, whole.size() - 1), kTriangles - 1},
        {"short records counted in the header", BinaryStl(kTriangles + 2, withShortRecords), kTriangles},
        {"count far beyond the data", BinaryStl(kTriangles + kToleratedExcess + 1, grid), kTriangles,
         "its header counts 15,793,521 triangles, but its data holds 3,200"},
        {"count near the int limit", BinaryStl(0x7FFFFFFFu, grid), kTriangles,
         "its header counts 2,147,483,647 triangles, but its data holds 3,200"},
        {"ascii",
         "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
         "endloop\nendfacet\nendsolid t\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so all reads of a case must happen before the next
        // iteration.
        const std::string path = WriteFile("case.stl", c.bytes);
        EXPECT_EQ(meshmark::StlFileProblem(path), c.problem);
        EXPECT_EQ(StlFileIsSafe(path), *c.problem == '\0');
        const meshmark::MeshRead read = ReadThroughLoader(path);
        EXPECT_EQ(read.mesh->GetNumberOfPolys(), c.polys);
        const meshmark::MeshRead vtkRead = meshmark::ReadMesh(meshmark::ModelType::Stl, path, meshmark::ReadPath::Vtk);
        // The unchecked read is made only for accepted files: with a count near the int limit it
        // would try to reserve for two billion triangles.
        if (*c.problem == '\0') {
            EXPECT_EQ(DescribeMesh(read.mesh), ReadUnchecked(path));
            EXPECT_EQ(DescribeMesh(vtkRead.mesh), ReadUnchecked(path));
        } else {
            EXPECT_EQ(vtkRead.reader, nullptr);
            EXPECT_EQ(vtkRead.mesh->GetNumberOfPoints(), 0);
        }
    }
    // VTK's reader with the memory it reserves reads the same as the loader.
    const std::string overcounted = WriteFile("over.stl", BinaryStl(kTriangles + kToleratedExcess + 1, grid));
    // One triangle past the limit is refused by the guard but still small enough to read
    // unchecked, so the loader's result for a refused file can be compared with VTK's too.
    EXPECT_EQ(DescribeMesh(ReadThroughLoader(overcounted).mesh), ReadUnchecked(overcounted));
}

TEST(StlPrecheck, RealAndBrokenFilesReadAsVtkReadsThem) {
    const std::string directory = (meshmark::testing::MeshFolder() / "stl").string() + "/";
    if (!vtksys::SystemTools::FileIsDirectory(directory)) GTEST_SKIP() << "no meshes at " << directory;
    std::vector<std::string> paths;
    vtksys::Directory broken;
    // If the folder cannot be loaded, only the named files below are tried.
    if (broken.Load(directory + "broken")) {
        for (unsigned long i = 0; i < broken.GetNumberOfFiles(); ++i) {
            const std::string name = broken.GetFile(i);
            // The listing includes the folder itself and its parent, which are not meshes.
            if (name != "." && name != "..") paths.push_back(directory + "broken/" + name);
        }
    }
    for (const char* name : {"bunny_bin.stl", "horse.stl", "occt_TR12J_OCC64K.stl"})
        paths.push_back(directory + name);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // A file that is absent is passed over without failing, so a partial set of meshes still
        // passes.
        if (!vtksys::SystemTools::FileExists(path)) continue;
        EXPECT_TRUE(StlFileIsSafe(path));
        EXPECT_EQ(DescribeMesh(ReadThroughLoader(path).mesh), ReadUnchecked(path));
    }
    // As the data's README records them.
    const struct {
        const char* name;
        vtkIdType points, polys;
    } counts[] = {{"wrongHeader.bin.stl", 8, 12},
                  {"incorrectFaceCounter.bin.stl", 4, 4},
                  {"missingFace.ascii.stl", 4, 3}};
    // The comparison above would still hold if both readers changed in the same way; these fixed
    // numbers would not.
    for (const auto& c : counts) {
        const std::string path = directory + "broken/" + c.name;
        if (!vtksys::SystemTools::FileExists(path)) continue;
        const meshmark::MeshRead read = ReadThroughLoader(path);
        EXPECT_EQ(read.mesh->GetNumberOfPoints(), c.points) << c.name;
        EXPECT_EQ(read.mesh->GetNumberOfPolys(), c.polys) << c.name;
    }
}

}  // namespace
