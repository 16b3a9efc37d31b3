// Meshes made to be slow to merge, shared by the tests and the benchmark: a
// grid whose every point is NaN, and a grid whose points all fall into one
// corner of the exact point table.
#pragma once

#include <cmath>
#include <cstdint>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "vtkExt/exact_point_table.h"

namespace meshmark::testing {

// A side x side grid of float points, triangulated, its z from `z(column, row)`.
template <typename Z>
vtkSmartPointer<vtkPolyData> FloatGrid(int side, Z z) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) points->InsertNextPoint(column, row, z(column, row));
    }
    auto triangles = vtkSmartPointer<vtkCellArray>::New();
    for (int row = 0; row + 1 < side; ++row) {
        for (int column = 0; column + 1 < side; ++column) {
            const vtkIdType a = static_cast<vtkIdType>(row) * side + column;
            const vtkIdType first[3] = {a, a + 1, a + side + 1}, second[3] = {a, a + side + 1, a + side};
            triangles->InsertNextCell(3, first);
            triangles->InsertNextCell(3, second);
        }
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(triangles);
    return mesh;
}

// Points per side of the flood: 50176 points, for which the table takes 2^17 slots.
constexpr int kFloodSide = 224;

// A flood against the shipped hash: grid points whose z noise (below 1e-3)
// is chosen so that every point's home slot lies in the first 4096 slots of
// every table up to 2^17 slots.
inline vtkSmartPointer<vtkPolyData> FloodedGrid() {
    std::uint32_t seed = 1;
    return FloatGrid(kFloodSide, [&](int column, int row) {
        for (;;) {
            seed = seed * 1664525u + 1013904223u;
            const float p[3] = {float(column), float(row), float((seed >> 8) * 1e-3 / (1 << 24))};
            if ((ExactPointHash(p) & 0x1F000u) == 0) return double(p[2]);
        }
    });
}

// A 201 x 201 grid of points that are all NaN, none of which merges.
inline vtkSmartPointer<vtkPolyData> NaNGrid() { return FloatGrid(201, [](int, int) { return std::nan(""); }); }

}  // namespace meshmark::testing
