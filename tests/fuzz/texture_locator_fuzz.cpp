// libFuzzer target, differential: the bytes as a sequence of face texture
// coordinates in the unit square, on a coarse grid and near its points
// (within and beyond the tolerance, so that coordinates are found, tied and
// divided into deep leaves), inserted into the project's TextureLocator and
// into VTK's vtkIncrementalOctreePointLocator as VTK's PLY reader sets it
// up; a different answer to any insertion is a finding. scripts/fuzz-model
// runs it with MESHMARK_FUZZ_TARGET=texture_locator_fuzz.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <vtkIncrementalOctreePointLocator.h>
#include <vtkNew.h>
#include <vtkPoints.h>

#include "model/texture_locator.h"

namespace {

float Coordinate(std::uint8_t grid, std::uint8_t offset) {
    const float value =
        static_cast<float>(grid % 65) / 64 + static_cast<float>(static_cast<std::int8_t>(offset)) * 2.5e-8f;
    return std::min(std::max(value, 0.0f), 1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vtkNew<vtkPoints> points;
    vtkNew<vtkIncrementalOctreePointLocator> vtk;
    vtk->SetTolerance(1e-6f);
    const double bounds[] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0};
    vtk->InitPointInsertion(points, bounds);
    meshmark::TextureLocator ours;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const float u = Coordinate(data[i], data[i + 1]), v = Coordinate(data[i + 2], data[i + 3]);
        const double p[3] = {u, v, 0.0};
        vtkIdType expected;
        const bool expectedInserted = vtk->InsertUniquePoint(p, expected) != 0;
        bool inserted;
        const std::int64_t id = ours.Insert(u, v, inserted);
        if (id != expected || inserted != expectedInserted || ours.VtkDividesForever()) {
            std::fprintf(stderr, "insertion %zu of (%.9g, %.9g): %lld%s against VTK's %lld%s\n", i / 4, u, v,
                         static_cast<long long>(id), inserted ? " (new)" : "", static_cast<long long>(expected),
                         expectedInserted ? " (new)" : "");
            std::abort();
        }
    }
    return 0;
}
