// Differential libFuzzer target: a mesh made from the bytes cleaned by the
// exact cleaning and by VTK's filter with the exact-merge locator; any
// difference in points, cells, cell arrays or data aborts.
//
// Bytes: a flags byte (double points, point data, cell data), a point count
// (1-64), three coordinate bytes per point (each a value of kValues, so that
// equal points, signed zeros, NaN and infinities are common), then cells, each
// a byte of kind (low 2 bits) and size (the next 3 bits) followed by its ids
// (each byte modulo the point count).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include "../test_meshes.h"
#include "model/clean_mesh.h"

namespace {

const double kValues[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.1,
                          0.1 + 1e-12,  // equal to 0.1 as a float, not as a double
                          1e30,
                          3.4e38,
                          1e308,
                          -1e308,
                          1e-45,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN(),
                          2.5};
constexpr std::size_t kValueCount = sizeof kValues / sizeof kValues[0];

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

vtkSmartPointer<vtkPolyData> MeshOf(Bytes& bytes) {
    const std::uint8_t flags = bytes.Next();
    const int pointCount = 1 + bytes.Next() % 64;
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataType((flags & 1) ? VTK_DOUBLE : VTK_FLOAT);
    for (int i = 0; i < pointCount; ++i) {
        double p[3];
        for (double& c : p) c = kValues[bytes.Next() % kValueCount];
        points->InsertNextPoint(p);
    }
    vtkSmartPointer<vtkCellArray> cells[4];
    for (auto& array : cells) array = vtkSmartPointer<vtkCellArray>::New();
    while (!bytes.Empty()) {
        const std::uint8_t head = bytes.Next();
        const int size = (head >> 2) & 7;
        vtkIdType ids[7];
        for (int i = 0; i < size; ++i) ids[i] = bytes.Next() % pointCount;
        cells[head & 3]->InsertNextCell(size, ids);
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetVerts(cells[0]);
    mesh->SetLines(cells[1]);
    mesh->SetPolys(cells[2]);
    mesh->SetStrips(cells[3]);
    if (flags & 2) {
        auto normals = vtkSmartPointer<vtkFloatArray>::New();
        normals->SetNumberOfComponents(3);
        for (int i = 0; i < pointCount; ++i) normals->InsertNextTuple3(i, 2 * i, 3 * i);
        mesh->GetPointData()->SetNormals(normals);
    }
    if (flags & 4) {
        auto labels = vtkSmartPointer<vtkIntArray>::New();
        labels->SetName("label");
        for (vtkIdType i = 0; i < mesh->GetNumberOfCells(); ++i) labels->InsertNextValue(static_cast<int>(i));
        mesh->GetCellData()->AddArray(labels);
    }
    return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    vtkSmartPointer<vtkPolyData> mesh = MeshOf(bytes);
    vtkSmartPointer<vtkPolyData> fast = meshmark::CleanMesh(mesh);
    auto vtk = meshmark::CleanMeshWithVtk(mesh);
    const std::string difference = meshmark::testing::MeshDifference(fast, vtk->GetOutput());
    if (!difference.empty()) {
        std::fprintf(stderr, "the two cleanings differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
