// libFuzzer target, differential: arbitrary bytes read as a PLY file and as
// an STL file by the fast readers and by VTK's readers (ReadPath::Fast and
// ReadPath::Vtk); any difference in points, cells or attributes, bit for bit,
// is a finding, and so is a file one path reads and the other refuses (but
// for a PLY whose face texture coordinates VTK's locator would divide for
// ever, which only the project's reader reads, and one of face texture
// coordinates crowded on points, which only VTK's reads), and one in the
// cleaning of points a reader says are distinct against VTK's filter.
// scripts/fuzz-model builds and runs it as its second target.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../mesh_difference.h"
#include "fuzz_input.h"
#include "model/clean_mesh.h"
#include "model/ply_reader.h"
#include "model/read_mesh.h"
#include "model/stl_precheck.h"

namespace {

void Compare(meshmark::ModelType type, const std::string& path, bool vtkMayCrash) {
    const meshmark::MeshRead quick = meshmark::ReadMesh(type, path, meshmark::ReadPath::Fast);
    const meshmark::MeshRead reference = meshmark::ReadMesh(type, path, meshmark::ReadPath::Vtk);
    if (vtkMayCrash && reference.readBy == nullptr) return;
    std::string difference = meshmark::testing::MeshDifference(quick.mesh, reference.mesh);
    if (difference.empty() && (quick.readBy == nullptr) != (reference.readBy == nullptr))
        difference = quick.readBy == nullptr ? "only VTK's path reads the file" : "only the fast path reads the file";
    if (!difference.empty()) {
        std::fprintf(stderr, "the fast reader differs from VTK's: %s\n", difference.c_str());
        std::abort();
    }
    // Points the reader says are distinct clean as VTK's filter cleans them.
    if (!quick.distinctPoints || reference.mesh->GetNumberOfPoints() == 0) return;
    difference = meshmark::testing::MeshDifference(meshmark::CleanMesh(quick.mesh, meshmark::ReadPoints::Distinct),
                                                   meshmark::CleanMeshWithVtk(reference.mesh)->GetOutput());
    if (!difference.empty()) {
        std::fprintf(stderr, "the cleaning of distinct points differs from VTK's: %s\n", difference.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = meshmark::fuzzing::WriteInput(data, size, ".bin");
    // Files VTK's reader crashes on are read by the fast path only; files
    // that VTK reads in a time growing with the square of their size it reads
    // only.
    const meshmark::PlyReading reading = meshmark::ReadPly(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!reading.refusedForVtksTime) Compare(meshmark::ModelType::Ply, path, reading.vtkReaderCrashes);
    // VTK's STL reader is kept from counts whose reservation would fail; the
    // fast reader reads those, so there is nothing to compare.
    if (meshmark::StlFileIsSafe(path)) Compare(meshmark::ModelType::Stl, path, false);
    return 0;
}
