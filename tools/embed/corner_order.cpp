/*
 * Writes a code word into a mesh by turning the corner lists of its polygons, leaving points and
 * shapes alone. OrientCornersForCodeWord goes through the groups and has RotateToVote turn each
 * member, then reads the votes back to decide whether it succeeded.
 */
#include "tools/embed/corner_order.h"

#include <vector>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "detect/bit_voting.h"

namespace meshmark {

bool RotateToVote(vtkPolyData* mesh, std::int64_t polygonIndex, char wanted,
                  const double reference[3]) {
    vtkCellArray* polygons = mesh->GetPolys();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    polygons->GetCellAtId(polygonIndex, ids);
    const vtkIdType size = ids->GetNumberOfIds();
    if (size < 3) return false;

    // Distances are computed once, since a rotation only changes the order in which they are
    // looked up.
    std::vector<double> distances(static_cast<std::size_t>(size));
    for (vtkIdType k = 0; k < size; ++k) {
        double p[3];
        mesh->GetPoint(ids->GetId(k), p);
        distances[static_cast<std::size_t>(k)] = vtkMath::Distance2BetweenPoints(p, reference);
    }
    for (vtkIdType shift = 0; shift < size; ++shift) {
        // With three corners and shift 1, the vote sees corners 1, 2 and 0.
        auto at = [&](vtkIdType k) { return distances[static_cast<std::size_t>((shift + k) % size)]; };
        if (PolygonVote(at(0), at(1), at(2)) != wanted) continue;
        if (shift != 0) {
            auto rotated = vtkSmartPointer<vtkIdList>::New();
            rotated->SetNumberOfIds(size);
            for (vtkIdType k = 0; k < size; ++k) rotated->SetId(k, ids->GetId((shift + k) % size));
            polygons->ReplaceCellAtId(polygonIndex, rotated);
        }
        return true;
    }
    return false;
}

bool OrientCornersForCodeWord(vtkPolyData* mesh, const GroupTable& table,
                              const std::string& coded, std::int64_t referencePointId) {
    if (coded.size() != table.size()) return false;
    double reference[3];
    mesh->GetPoint(referencePointId, reference);
    for (std::size_t g = 0; g < table.size(); ++g) {
        for (std::size_t k = 0; k < table[g].size(); ++k) {
            // An 'X' asks for a tie: alternating votes split a group of 30 into 15 and 15.
            const char wanted = coded[g] == 'X' ? "01"[k % 2] : coded[g];
            // A polygon that cannot give the wanted vote keeps its order; the final comparison
            // decides whether that matters.
            RotateToVote(mesh, table[g][k], wanted, reference);
        }
    }
    mesh->GetPolys()->Modified();
    return VoteGroupBits(mesh, table, referencePointId) == coded;
}

}  // namespace meshmark
