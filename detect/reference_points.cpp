#include "detect/reference_points.h"

#include <algorithm>

#include <vtkIdList.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "common/constants.h"

namespace meshmark {

std::vector<ReferencePoint> SelectReferencePoints(vtkPolyData* mesh) {
    std::vector<ReferencePoint> candidates;
    if (mesh == nullptr || mesh->GetNumberOfPoints() == 0) return candidates;

    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    candidates.reserve(static_cast<std::size_t>(pointCount));
    auto cells = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType id = 0; id < pointCount; ++id) {
        mesh->GetPointCells(id, cells);
        candidates.push_back({id, static_cast<std::int32_t>(cells->GetNumberOfIds())});
    }

    std::sort(candidates.begin(), candidates.end(),
              [](const ReferencePoint& a, const ReferencePoint& b) { return a.valence > b.valence; });

    const std::size_t examined =
        std::min(candidates.size(), static_cast<std::size_t>(kMaxReferencePoints));
    std::size_t tied = 1;
    while (tied < examined && candidates[tied].valence == candidates[0].valence) ++tied;
    candidates.resize(tied);
    return candidates;
}

}  // namespace meshmark
