#include "detect/tied_points.h"

#include <vtkPolyData.h>

#include "detect/point_valence.h"

namespace meshmark {

std::vector<std::int64_t> PointsOfHighestValence(vtkPolyData* mesh) {
    if (mesh == nullptr) return {};
    // The same counts as GetPointCells gives, without VTK's links and their memory.
    return PointsOfHighestValence(CountPointUses(mesh));
}

std::vector<std::int64_t> PointsOfHighestValence(const std::vector<std::uint32_t>& uses) {
    std::vector<std::int64_t> points;
    std::int64_t highest = -1;
    for (std::size_t id = 0; id < uses.size(); ++id) {
        const auto valence = static_cast<std::int64_t>(static_cast<std::int32_t>(uses[id]));
        if (valence > highest) {
            highest = valence;
            points.clear();
        }
        if (valence == highest) points.push_back(static_cast<std::int64_t>(id));
    }
    return points;
}

}  // namespace meshmark
