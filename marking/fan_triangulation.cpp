/*
 * Builds a triangles-only version of a mesh and tests whether one is needed. The cells are walked
 * once into a new polygon array, which then replaces the old one in a shallow copy, so the input
 * mesh keeps its own polygons.
 */
#include "marking/fan_triangulation.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>

namespace meshmark {

Triangulation FanTriangulate(vtkPolyData* mesh) {
    Triangulation result;
    vtkCellArray* polygons = mesh->GetPolys();
    auto triangles = vtkSmartPointer<vtkCellArray>::New();
    // Fan triangles of a polygon of n corners: n - 2, so the connectivity at
    // most triples; every size comes from the cells already in memory.
    triangles->AllocateEstimate(polygons->GetNumberOfConnectivityIds(), 3);
    // NewIterator hands over a reference the caller owns; TakeSmartPointer adopts it without
    // adding another, so it is released at scope end.
    auto cell = vtk::TakeSmartPointer(polygons->NewIterator());
    for (cell->GoToFirstCell(); !cell->IsDoneWithTraversal(); cell->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        cell->GetCurrentCell(size, ids);
        // Cells of three corners or fewer are copied with their corner order and do not count as
        // split.
        if (size <= 3) {
            triangles->InsertNextCell(size, ids);
            continue;
        }
        ++result.splitPolygons;
        // Five corners run k from 1 to 3: (0 1 2), (0 2 3), (0 3 4), all with the polygon's
        // orientation.
        for (vtkIdType k = 1; k + 1 < size; ++k) {
            const vtkIdType triangle[3] = {ids[0], ids[k], ids[k + 1]};
            // Corners (a b a c) give (a b a), dropped here, and (a a c), dropped too, so a split
            // polygon may leave no triangle.
            if (triangle[0] == triangle[1] || triangle[0] == triangle[2] || triangle[1] == triangle[2]) continue;
            triangles->InsertNextCell(3, triangle);
            ++result.triangles;
        }
    }
    result.mesh = vtkSmartPointer<vtkPolyData>::New();
    result.mesh->ShallowCopy(mesh);
    result.mesh->SetPolys(triangles);
    return result;
}

bool HasLargerPolygons(vtkPolyData* mesh) {
    vtkCellArray* polygons = mesh->GetPolys();
    if (polygons == nullptr) return false;
    bool larger = false;
    polygons->Visit([&](auto& state) {
        const auto* offsets = state.GetOffsets()->GetPointer(0);
        // Neighbouring offsets differ by a cell's size: 0, 3, 7 means a triangle and then a quad.
        // The array has one entry more than there are cells, so c + 1 is in range.
        for (vtkIdType c = 0; c < state.GetNumberOfCells() && !larger; ++c) larger = offsets[c + 1] - offsets[c] > 3;
    });
    return larger;
}

}  // namespace meshmark
