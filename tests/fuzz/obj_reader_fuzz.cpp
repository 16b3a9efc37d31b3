// libFuzzer target: vtkOBJReader2 on arbitrary bytes, then the cleaning that
// model loading applies to its output. Besides crashes and sanitizer reports,
// an output that names points it does not have, or attaches an array shorter
// than its points, is a finding: later stages would read past either.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "fuzz_input.h"
#include "model/cell_ids.h"
#include "model/load_model.h"
#include "vtkExt/vtkOBJReader2.h"

namespace {

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken output: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = meshmark::fuzzing::WriteInput(data, size, ".obj");

    auto reader = vtkSmartPointer<vtkOBJReader2>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkPolyData* output = reader->GetOutput();

    Require(meshmark::CellIdsInRange(output), "a cell names a point outside the point set");
    const vtkIdType points = output->GetNumberOfPoints();
    for (vtkDataArray* array : {output->GetPointData()->GetTCoords(), output->GetPointData()->GetNormals()}) {
        Require(array == nullptr || array->GetNumberOfTuples() >= points, "an attached array is short");
    }

    meshmark::CleanMesh(output);
    return 0;
}
