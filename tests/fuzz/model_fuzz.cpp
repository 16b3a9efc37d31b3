// libFuzzer target: arbitrary bytes loaded as a PLY file and as an STL file,
// each through ReadMesh (pre-check, VTK's reader, cell id check) and then the
// cleaning, as model loading does. VTK is not instrumented, so within it only
// crashes, aborts, bad frees, hangs and memory blow-ups show; any of them
// after the pre-check let the file through is a finding. Besides those, a
// cleaned mesh that names points it does not have is one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <vtkCleanPolyData.h>
#include <vtkPolyData.h>

#include "fuzz_input.h"
#include "model/cell_ids.h"
#include "model/load_model.h"
#include "model/read_mesh.h"

namespace {

void Load(meshmark::ModelType type, const std::string& path) {
    const meshmark::MeshRead read = meshmark::ReadMesh(type, path);
    auto cleaned = meshmark::CleanMesh(read.mesh);
    if (!meshmark::CellIdsInRange(cleaned)) {
        std::fprintf(stderr, "broken output: a cleaned cell names a point outside the point set\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The readers go by content, not by the name's suffix.
    const std::string& path = meshmark::fuzzing::WriteInput(data, size, ".bin");

    // Both readers on every input, so that every corpus entry is a plain
    // model file; each pre-check turns the other kind away cheaply.
    Load(meshmark::ModelType::Ply, path);
    Load(meshmark::ModelType::Stl, path);
    return 0;
}
