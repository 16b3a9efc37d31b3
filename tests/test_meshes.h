// Small meshes built in a test from explicit points and cells.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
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

// A width x height grid of unit quads split into triangles, flat or gently
// rippled. Around each point of `peaks` two quads are split along the other
// diagonal, which raises that point to valence 8 (every other point has at
// most 7): several peaks close together give tied reference points whose
// groups overlap. A flat grid puts many polygons at exactly equal distances.
inline vtkSmartPointer<vtkPolyData> GridMesh(int width, int height, bool flat,
                                             const std::vector<std::array<int, 2>>& peaks) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double ripple = flat ? 0.0 : ((column * 7 + row * 13) % 11) / 50.0;
            points->InsertNextPoint(column, row, ripple);
        }
    }
    auto id = [width](int column, int row) -> vtkIdType { return static_cast<vtkIdType>(row) * width + column; };
    auto flipped = [&](int column, int row) {
        for (const auto& p : peaks) {
            if ((column == p[0] && row == p[1] - 1) || (column == p[0] - 1 && row == p[1])) return true;
        }
        return false;
    };
    auto triangles = vtkSmartPointer<vtkCellArray>::New();
    for (int row = 0; row + 1 < height; ++row) {
        for (int column = 0; column + 1 < width; ++column) {
            const vtkIdType a = id(column, row), b = id(column + 1, row);
            const vtkIdType c = id(column + 1, row + 1), d = id(column, row + 1);
            const std::array<vtkIdType, 6> corners =
                flipped(column, row) ? std::array<vtkIdType, 6>{a, b, d, b, c, d}
                                     : std::array<vtkIdType, 6>{a, b, c, a, c, d};
            triangles->InsertNextCell(3, corners.data());
            triangles->InsertNextCell(3, corners.data() + 3);
        }
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(triangles);
    return mesh;
}

// A mesh that cannot carry a mark: a cone of 12 triangles around the origin
// (valence 12, the highest), then `rings` rings of 12 points on the cylinder of
// radius 5 around the z axis, each closed by 10 triangles. All three corners of
// a ring triangle lie at the same distance from the origin, so every rotation
// of it votes '0', and a group of them can never decide '1'.
inline vtkSmartPointer<vtkPolyData> RingMesh(int rings) {
    static const int kCircle[12][2] = {{5, 0},  {4, 3},   {3, 4},   {0, 5},  {-3, 4}, {-4, 3},
                                       {-5, 0}, {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
    static const int kZigzag[12] = {0, 1, 11, 2, 10, 3, 9, 4, 8, 5, 7, 6};
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    points->InsertNextPoint(0, 0, 0);
    auto triangles = vtkSmartPointer<vtkCellArray>::New();
    for (int ring = 0; ring <= rings; ++ring) {
        const vtkIdType first = points->GetNumberOfPoints();
        for (const auto& xy : kCircle) points->InsertNextPoint(xy[0], xy[1], ring + 1);
        for (int k = 0; ring == 0 && k < 12; ++k) {
            const vtkIdType cone[3] = {0, first + k, first + (k + 1) % 12};
            triangles->InsertNextCell(3, cone);
        }
        for (int k = 0; ring > 0 && k < 10; ++k) {
            const vtkIdType strip[3] = {first + kZigzag[k], first + kZigzag[k + 1], first + kZigzag[k + 2]};
            triangles->InsertNextCell(3, strip);
        }
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(triangles);
    return mesh;
}

// A mesh as text, to compare two meshes exactly: its points at full precision
// (the sign of a zero and NaN included), then every cell of every kind.
inline std::string DescribeMesh(vtkPolyData* mesh) {
    std::ostringstream text;
    text.precision(17);
    text << mesh->GetNumberOfPoints() << " points:";
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        double p[3];
        mesh->GetPoint(i, p);
        for (double c : p) text << ' ' << (std::signbit(c) ? "-" : "") << std::fabs(c);
    }
    for (vtkCellArray* cells : {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()}) {
        text << "\ncells:";
        auto it = vtk::TakeSmartPointer(cells->NewIterator());
        for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
            vtkIdType size;
            const vtkIdType* ids;
            it->GetCurrentCell(size, ids);
            text << " [";
            for (vtkIdType i = 0; i < size; ++i) text << ' ' << ids[i];
            text << " ]";
        }
    }
    return text.str();
}

namespace detail {

// Where two data arrays differ (type, shape, name or any value bit for bit:
// the sign of a zero and a NaN's payload count); empty when they do not.
inline std::string ArrayDifference(vtkDataArray* a, vtkDataArray* b, const std::string& what) {
    if ((a == nullptr) != (b == nullptr)) return what + ": present in one only";
    if (a == nullptr) return {};
    if (a->GetDataType() != b->GetDataType()) return what + ": data types differ";
    if (a->GetNumberOfTuples() != b->GetNumberOfTuples() || a->GetNumberOfComponents() != b->GetNumberOfComponents())
        return what + ": sizes differ";
    const char* nameA = a->GetName();
    const char* nameB = b->GetName();
    if (std::string(nameA != nullptr ? nameA : "") != std::string(nameB != nullptr ? nameB : ""))
        return what + ": names differ";
    const auto bytes = static_cast<std::size_t>(a->GetNumberOfValues()) * static_cast<std::size_t>(a->GetDataTypeSize());
    if (bytes > 0 && std::memcmp(a->GetVoidPointer(0), b->GetVoidPointer(0), bytes) != 0)
        return what + ": values differ";
    return {};
}

inline std::string AttributesDifference(vtkDataSetAttributes* a, vtkDataSetAttributes* b, const std::string& what) {
    if (a->GetNumberOfArrays() != b->GetNumberOfArrays()) return what + ": numbers of arrays differ";
    for (int i = 0; i < a->GetNumberOfArrays(); ++i) {
        if (a->IsArrayAnAttribute(i) != b->IsArrayAnAttribute(i)) return what + ": attribute roles differ";
        const std::string d = ArrayDifference(a->GetArray(i), b->GetArray(i), what + " array " + std::to_string(i));
        if (!d.empty()) return d;
    }
    return {};
}

}  // namespace detail

// Where two meshes differ in anything that two cleanings must agree on: the
// points (type and every bit of every coordinate), each cell array (id storage,
// offsets, ids) and the point and cell data; empty when they do not.
inline std::string MeshDifference(vtkPolyData* a, vtkPolyData* b) {
    if ((a->GetPoints() == nullptr) != (b->GetPoints() == nullptr)) return "points object in one only";
    if (a->GetPoints() != nullptr) {
        const std::string d = detail::ArrayDifference(a->GetPoints()->GetData(), b->GetPoints()->GetData(), "points");
        if (!d.empty()) return d;
    }
    vtkCellArray* cellsA[] = {a->GetVerts(), a->GetLines(), a->GetPolys(), a->GetStrips()};
    vtkCellArray* cellsB[] = {b->GetVerts(), b->GetLines(), b->GetPolys(), b->GetStrips()};
    const char* kinds[] = {"verts", "lines", "polys", "strips"};
    for (int k = 0; k < 4; ++k) {
        if (cellsA[k]->IsStorage64Bit() != cellsB[k]->IsStorage64Bit()) return std::string(kinds[k]) + ": id storage differs";
        std::string d = detail::ArrayDifference(cellsA[k]->GetOffsetsArray(), cellsB[k]->GetOffsetsArray(),
                                                std::string(kinds[k]) + " offsets");
        if (d.empty())
            d = detail::ArrayDifference(cellsA[k]->GetConnectivityArray(), cellsB[k]->GetConnectivityArray(),
                                        std::string(kinds[k]) + " ids");
        if (!d.empty()) return d;
    }
    std::string d = detail::AttributesDifference(a->GetPointData(), b->GetPointData(), "point data");
    return d.empty() ? detail::AttributesDifference(a->GetCellData(), b->GetCellData(), "cell data") : d;
}

}  // namespace meshmark::testing
