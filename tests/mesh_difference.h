// Two meshes compared bit for bit, as the fast readers must match VTK's: point
// type and coordinates (NaN payloads and the sign of zero included), every
// cell array's storage, offsets and ids, and the point and cell data.
#pragma once

#include <cstring>
#include <string>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDataSetAttributes.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

namespace meshmark::testing {

// The first difference of two arrays' values and layout; empty when none.
inline std::string ArrayDifference(vtkDataArray* a, vtkDataArray* b, const std::string& what) {
    // Type, component count and tuple count must agree before the value loop, which takes its
    // length and value size from a alone and reads both arrays with them.
    if ((a == nullptr) != (b == nullptr)) return what + ": present in one mesh only";
    // Both are null here, which counts as no difference.
    if (a == nullptr) return {};
    if (a->GetDataType() != b->GetDataType()) return what + ": value types differ";
    if (a->GetNumberOfComponents() != b->GetNumberOfComponents()) return what + ": component counts differ";
    if (a->GetNumberOfTuples() != b->GetNumberOfTuples())
        return what + ": " + std::to_string(a->GetNumberOfTuples()) + " against " +
               std::to_string(b->GetNumberOfTuples()) + " tuples";
    // An array without a name is treated as one with an empty name.
    const std::string nameA = a->GetName() ? a->GetName() : "", nameB = b->GetName() ? b->GetName() : "";
    if (nameA != nameB) return what + ": named '" + nameA + "' against '" + nameB + "'";
    const vtkIdType values = a->GetNumberOfValues();
    const int size = a->GetDataTypeSize();
    // The index runs over single values, not tuples: in a point array of three components, value 7
    // is the y of point 2 (7 = 2 * 3 + 1).
    for (vtkIdType i = 0; i < values; ++i) {
        // Bytes are compared because == would call 0.0 and -0.0 equal and a NaN different from
        // itself. The message prints doubles with six decimals, so two values that differ only in
        // low bits can look the same in it.
        if (std::memcmp(static_cast<const char*>(a->GetVoidPointer(0)) + i * size,
                        static_cast<const char*>(b->GetVoidPointer(0)) + i * size, size) != 0) {
            return what + ": value " + std::to_string(i) + " differs (" + std::to_string(a->GetVariantValue(i).ToDouble()) +
                   " against " + std::to_string(b->GetVariantValue(i).ToDouble()) + ")";
        }
    }
    return {};
}

inline std::string AttributeDifference(vtkDataSetAttributes* a, vtkDataSetAttributes* b, const std::string& what) {
    // Arrays are paired by index, so the same arrays in another order count as a difference.
    if (a->GetNumberOfArrays() != b->GetNumberOfArrays()) return what + ": array counts differ";
    for (int i = 0; i < a->GetNumberOfArrays(); ++i) {
        std::string difference = ArrayDifference(a->GetArray(i), b->GetArray(i), what + " array " + std::to_string(i));
        if (!difference.empty()) return difference;
    }
    // Equal arrays can still be marked differently, one mesh having active normals and the other
    // none. The arrays were already compared above, so the name is enough to tell which one is
    // active.
    for (int attribute = 0; attribute < vtkDataSetAttributes::NUM_ATTRIBUTES; ++attribute) {
        vtkDataArray* activeA = a->GetAttribute(attribute);
        vtkDataArray* activeB = b->GetAttribute(attribute);
        const std::string nameA = activeA && activeA->GetName() ? activeA->GetName() : "";
        const std::string nameB = activeB && activeB->GetName() ? activeB->GetName() : "";
        // Presence is tested apart from the name, since no active array and an unnamed one both
        // give an empty name.
        if ((activeA == nullptr) != (activeB == nullptr) || nameA != nameB)
            return what + ": active " + vtkDataSetAttributes::GetAttributeTypeAsString(attribute) + " differs";
    }
    return {};
}

inline std::string CellDifference(vtkCellArray* a, vtkCellArray* b, const std::string& what) {
    if (a->GetNumberOfCells() != b->GetNumberOfCells())
        return what + ": " + std::to_string(a->GetNumberOfCells()) + " against " +
               std::to_string(b->GetNumberOfCells()) + " cells";
    // Ids held in 32 and in 64 bits are a difference even where their values agree.
    if (a->IsStorage64Bit() != b->IsStorage64Bit()) return what + ": storage widths differ";
    // Offsets say where each cell starts: a triangle followed by a quad gives 0, 3, 7. The same
    // list of ids could also be cut into other cells, so both arrays have to match.
    std::string difference = ArrayDifference(a->GetOffsetsArray(), b->GetOffsetsArray(), what + " offsets");
    if (difference.empty())
        difference = ArrayDifference(a->GetConnectivityArray(), b->GetConnectivityArray(), what + " point ids");
    return difference;
}

// Empty when the meshes are the same.
inline std::string MeshDifference(vtkPolyData* a, vtkPolyData* b) {
    if ((a->GetPoints() == nullptr) != (b->GetPoints() == nullptr)) return "points: present in one mesh only";
    if (a->GetPoints() != nullptr) {
        std::string difference = ArrayDifference(a->GetPoints()->GetData(), b->GetPoints()->GetData(), "points");
        if (!difference.empty()) return difference;
    }
    // vtkPolyData returns an empty cell array for a kind it doesn't hold, so CellDifference needs
    // no null check.
    const struct {
        vtkCellArray* a;
        vtkCellArray* b;
        const char* what;
    } cells[] = {{a->GetVerts(), b->GetVerts(), "vertex cells"},
                 {a->GetLines(), b->GetLines(), "lines"},
                 {a->GetPolys(), b->GetPolys(), "polygons"},
                 {a->GetStrips(), b->GetStrips(), "strips"}};
    for (const auto& c : cells) {
        std::string difference = CellDifference(c.a, c.b, c.what);
        if (!difference.empty()) return difference;
    }
    // Cell data is indexed by cell id, which vtkPolyData counts through vertices, lines, polygons
    // and strips in that order. By now each kind is known to match, so equal tuples belong to
    // equal cells.
    std::string difference = AttributeDifference(a->GetPointData(), b->GetPointData(), "point data");
    if (difference.empty()) difference = AttributeDifference(a->GetCellData(), b->GetCellData(), "cell data");
    return difference;
}

}  // namespace meshmark::testing
