/*
 * Counts a mesh's group votes as if its polygons were listed in reverse, working on a copy.
 * Triangle meshes keep the given table; others are grouped again first.
 */
#include "tools/meshmark/reversed_reading.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark::cli {

std::vector<GroupVotes> CountReversedGroupVotes(vtkPolyData* mesh, const GroupTable& table,
                                                std::int64_t referencePointId) {
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    // ShallowCopy below shares data with the mesh, so the polygons need a deep copy before any are
    // reversed in place.
    polygons->DeepCopy(mesh->GetPolys());
    const vtkIdType count = polygons->GetNumberOfCells();
    bool onlyTriangles = true;
    for (vtkIdType cell = 0; cell < count && onlyTriangles; ++cell) onlyTriangles = polygons->GetCellSize(cell) <= 3;
    auto reversed = vtkSmartPointer<vtkPolyData>::New();
    reversed->ShallowCopy(mesh);
    reversed->SetPolys(polygons);
    if (!onlyTriangles) {
        // Reversal moves the centroid of a larger polygon's first three
        // corners, so the copy is grouped anew, every polygon reversed.
        for (vtkIdType cell = 0; cell < count; ++cell) polygons->ReverseCellAtId(cell);
        return CountGroupVotes(reversed, GroupFacesByDistance(reversed, referencePointId), referencePointId);
    }
    for (const std::vector<std::int64_t>& group : table) {
        for (const std::int64_t index : group) {
            // Only polygons that the table lists are reversed here, and indices outside 0 to count
            // - 1 are skipped.
            if (index >= 0 && index < count) polygons->ReverseCellAtId(index);
        }
    }
    return CountGroupVotes(reversed, table, referencePointId);
}

}  // namespace meshmark::cli
