#include "marking/corner_order.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "detect/bit_voting.h"

namespace meshmark {

std::uint8_t DefaultRotations(vtkIdType corners) { return corners == 3 ? 0b111 : 0b1; }

int NthAllowedRotation(std::uint8_t allowed, int choice) {
    for (int s = 0; s < 8; ++s) {
        if ((allowed >> s & 1u) != 0 && choice-- == 0) return s;
    }
    return 0;
}

std::vector<char> RotationVotes(vtkPolyData* mesh, std::int64_t polygonIndex, const double reference[3],
                                std::uint8_t allowed) {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    mesh->GetPolys()->GetCellAtId(polygonIndex, ids);
    const vtkIdType size = ids->GetNumberOfIds();
    if (size < 3) return {};

    // The same squared distances as the vote of extraction takes.
    std::vector<double> distances(static_cast<std::size_t>(size));
    for (vtkIdType k = 0; k < size; ++k) {
        double p[3];
        mesh->GetPoint(ids->GetId(k), p);
        distances[static_cast<std::size_t>(k)] = vtkMath::Distance2BetweenPoints(p, reference);
    }
    std::vector<char> votes;
    for (std::size_t shift = 0; shift < distances.size() && shift < 8; ++shift) {
        if ((allowed >> shift & 1u) == 0) continue;
        auto at = [&](std::size_t k) { return distances[(shift + k) % distances.size()]; };
        votes.push_back(PolygonVote(at(0), at(1), at(2)));
    }
    return votes;
}

void RotateCorners(vtkPolyData* mesh, std::int64_t polygonIndex, int shift) {
    if (shift == 0) return;
    vtkCellArray* polygons = mesh->GetPolys();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    polygons->GetCellAtId(polygonIndex, ids);
    const vtkIdType size = ids->GetNumberOfIds();
    auto rotated = vtkSmartPointer<vtkIdList>::New();
    rotated->SetNumberOfIds(size);
    for (vtkIdType k = 0; k < size; ++k) rotated->SetId(k, ids->GetId((shift + k) % size));
    polygons->ReplaceCellAtId(polygonIndex, rotated);
    polygons->Modified();
}

}  // namespace meshmark
