/*
 * Works out which rotations a polygon may take and carries out a chosen one on the mesh. Sets of
 * rotations travel as byte masks: a default is built from the corner count, narrowed by the
 * caller's list, and one set bit is picked by its number to become the shift.
 */
#include "marking/corner_order.h"

#include <algorithm>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

std::uint8_t DefaultRotations(vtkIdType corners) {
    // Below three corners only bit 0 is set, so such a cell is never turned.
    if (corners < 3) return 0b1;
    // Four corners give (1 << 4) - 1 = 0b1111; eight or more give 0xFF, which just fills the byte.
    return static_cast<std::uint8_t>((1u << std::min<vtkIdType>(corners, kMaxRotations)) - 1u);
}

std::uint8_t AllowedRotationsOf(const std::vector<std::uint8_t>& allowed, std::int64_t polygonIndex,
                                vtkIdType corners) {
    const auto p = static_cast<std::size_t>(polygonIndex);
    const std::uint8_t all = DefaultRotations(corners);
    return p < allowed.size() ? static_cast<std::uint8_t>(allowed[p] & all) : all;
}

int NthAllowedRotation(std::uint8_t allowed, int choice) {
    for (int s = 0; s < 8; ++s) {
        // The decrement runs only at set bits: for 0b1010, choice 0 gives 1 and choice 1 gives 3.
        if ((allowed >> s & 1u) != 0 && choice-- == 0) return s;
    }
    // Reached when `choice` is not below the number of set bits; 0 means no turn.
    return 0;
}

void RotateCorners(vtkPolyData* mesh, std::int64_t polygonIndex, int shift) {
    if (shift == 0) return;
    vtkCellArray* polygons = mesh->GetPolys();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    polygons->GetCellAtId(polygonIndex, ids);
    const vtkIdType size = ids->GetNumberOfIds();
    auto rotated = vtkSmartPointer<vtkIdList>::New();
    rotated->SetNumberOfIds(size);
    // With shift 1, (a b c d) becomes (b c d a). The result goes to a second list because the
    // source entries are still being read.
    for (vtkIdType k = 0; k < size; ++k) rotated->SetId(k, ids->GetId((shift + k) % size));
    polygons->ReplaceCellAtId(polygonIndex, rotated);
    polygons->Modified();
}

}  // namespace meshmark
