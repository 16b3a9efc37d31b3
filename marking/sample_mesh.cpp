/*
 * Builds sample surfaces on a grid with unit spacing and small fixed height differences, one of
 * triangles and one mainly of quads. Both number their points row by row over the same nearly
 * square grid, so a column and a row give a point id directly. Around an inner centre point both
 * arrange the faces so that eight triangles meet there. The point count must be at least 1,
 * because the grid width derived from it is used as a divisor.
 */
#include "marking/sample_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <vtkCellArray.h>
#include <vtkPoints.h>

namespace meshmark {
namespace {

// A fixed pseudo-random height in [-0.2, 0.2]: it keeps the distances of
// triangles and corners from the centre apart, so no group boundary or vote
// rests on a tie.
float Ripple(int column, int row) {
    // Unsigned arithmetic wraps by definition, so a grid place has the same height in every run.
    std::uint32_t h = static_cast<std::uint32_t>(column) * 73856093u ^
                      static_cast<std::uint32_t>(row) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The remainder runs from 0 to 9999, which gives heights from -0.2 to just under 0.2; 5000
    // gives about 0.
    return static_cast<float>(h % 10000u) / 25000.0f - 0.2f;
}

vtkSmartPointer<vtkPoints> GridPoints(int pointCount, int width) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    // Insertion order sets the ids that the face loops compute again: at width 4, id 6 is column
    // 2, row 1.
    for (int id = 0; id < pointCount; ++id) {
        const int column = id % width;
        const int row = id / width;
        points->InsertNextPoint(column, row, Ripple(column, row));
    }
    return points;
}

// Rounding up keeps the rows no more numerous than the columns: 10 points give width 4, two full
// rows and two points left over.
int GridWidth(int pointCount) { return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pointCount)))); }

}  // namespace

vtkSmartPointer<vtkPolyData> MakeSampleMesh(int pointCount) {
    const int width = GridWidth(pointCount);
    const int fullRows = pointCount / width;
    const int lastRow = pointCount % width;  // a partial row on top
    auto points = GridPoints(pointCount, width);
    auto id = [width](int column, int row) -> vtkIdType { return static_cast<vtkIdType>(row) * width + column; };

    // Quads split along the rising diagonal, except the two quads at the
    // centre that would miss it: flipped, they raise the centre to valence 8.
    const int centreColumn = width / 2;
    const int centreRow = fullRows / 2;
    auto triangles = vtkSmartPointer<vtkCellArray>::New();
    auto addTriangle = [&](vtkIdType a, vtkIdType b, vtkIdType c) {
        const vtkIdType corners[3] = {a, b, c};
        triangles->InsertNextCell(3, corners);
    };
    for (int row = 0; row + 1 < fullRows; ++row) {
        for (int column = 0; column + 1 < width; ++column) {
            const vtkIdType a = id(column, row), b = id(column + 1, row);
            const vtkIdType c = id(column + 1, row + 1), d = id(column, row + 1);
            // The centre is corner d of the first quad and corner b of the second, so the diagonal
            // from b to d passes through it in both. The other two quads around it already have it
            // on their rising diagonal.
            const bool flipped = (column == centreColumn && row == centreRow - 1) ||
                                 (column == centreColumn - 1 && row == centreRow);
            if (flipped) {
                addTriangle(a, b, d);
                addTriangle(b, c, d);
            } else {
                addTriangle(a, b, c);
                addTriangle(a, c, d);
            }
        }
    }
    const int top = fullRows;
    // A lone point on top has no neighbour to form a quad with, and the loop below needs two, so
    // one triangle ties it to the row beneath.
    if (lastRow == 1) addTriangle(id(0, top - 1), id(1, top - 1), id(0, top));
    for (int column = 0; column + 1 < lastRow; ++column) {
        addTriangle(id(column, top - 1), id(column + 1, top - 1), id(column + 1, top));
        addTriangle(id(column, top - 1), id(column + 1, top), id(column, top));
    }

    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(triangles);
    return mesh;
}

// Points of a partial last row are still added to the mesh, but no polygon uses them.
vtkSmartPointer<vtkPolyData> MakeQuadSampleMesh(int pointCount) {
    const int width = GridWidth(pointCount);
    const int fullRows = pointCount / width;
    auto id = [width](int column, int row) -> vtkIdType { return static_cast<vtkIdType>(row) * width + column; };
    const int centreColumn = width / 2;
    const int centreRow = fullRows / 2;
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    for (int row = 0; row + 1 < fullRows; ++row) {
        for (int column = 0; column + 1 < width; ++column) {
            vtkIdType corners[4] = {id(column, row), id(column + 1, row), id(column + 1, row + 1), id(column, row + 1)};
            const vtkIdType centre = id(centreColumn, centreRow);
            const auto at = std::find(corners, corners + 4, centre);
            if (at == corners + 4) {
                polygons->InsertNextCell(4, corners);
                continue;
            }
            // Rotating keeps the cyclic order and so the winding. With 16 points the centre is 10,
            // and the quad 5, 6, 10, 9 becomes 10, 9, 5, 6, split into 10, 9, 5 and 10, 5, 6.
            std::rotate(corners, at, corners + 4);  // the centre first: both halves use it
            const vtkIdType halves[2][3] = {{corners[0], corners[1], corners[2]}, {corners[0], corners[2], corners[3]}};
            polygons->InsertNextCell(3, halves[0]);
            polygons->InsertNextCell(3, halves[1]);
        }
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(GridPoints(pointCount, width));
    mesh->SetPolys(polygons);
    return mesh;
}

}  // namespace meshmark
