/*
 * Collects in one pass, in ascending order, the ids of all points that share the highest number of
 * cells.
 */
#include "tools/embed/highest_valence.h"

#include <vtkIdList.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

std::vector<std::int64_t> PointsOfHighestValence(vtkPolyData* mesh) {
    std::vector<std::int64_t> points;
    if (mesh == nullptr) return points;
    auto cells = vtkSmartPointer<vtkIdList>::New();
    // Starting below zero admits points without cells, if no point has any.
    vtkIdType highest = -1;
    for (vtkIdType id = 0; id < mesh->GetNumberOfPoints(); ++id) {
        mesh->GetPointCells(id, cells);
        const vtkIdType valence = cells->GetNumberOfIds();
        if (valence > highest) {
            // Valences 5, 6, 6 drop id 0 and leave ids 1 and 2.
            highest = valence;
            points.clear();
        }
        if (valence == highest) points.push_back(id);
    }
    return points;
}

}  // namespace meshmark
