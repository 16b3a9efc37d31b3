// Small meshes built in a test from explicit points and cells.
#pragma once

#include <array>
#include <initializer_list>
#include <vector>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark::testing {

using Cell = std::vector<vtkIdType>;

inline vtkSmartPointer<vtkCellArray> MakeCells(const std::vector<Cell>& cells) {
    auto array = vtkSmartPointer<vtkCellArray>::New();
    for (const Cell& cell : cells) array->InsertNextCell(static_cast<vtkIdType>(cell.size()), cell.data());
    return array;
}

inline vtkSmartPointer<vtkPolyData> MakeMesh(const std::vector<std::array<double, 3>>& points,
                                             const std::vector<Cell>& polygons,
                                             const std::vector<Cell>& lines = {},
                                             const std::vector<Cell>& vertices = {}) {
    auto pointSet = vtkSmartPointer<vtkPoints>::New();
    pointSet->SetDataTypeToDouble();
    for (const auto& p : points) pointSet->InsertNextPoint(p.data());
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(pointSet);
    mesh->SetPolys(MakeCells(polygons));
    if (!lines.empty()) mesh->SetLines(MakeCells(lines));
    if (!vertices.empty()) mesh->SetVerts(MakeCells(vertices));
    return mesh;
}

}  // namespace meshmark::testing
