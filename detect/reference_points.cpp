#include "detect/reference_points.h"

#include <vtkPolyData.h>

#include "common/constants.h"
#include "detect/point_valence.h"

namespace meshmark {

// Any order of equal valences is allowed, so instead of sorting every point
// one pass keeps the first kMaxReferencePoints of the largest valence seen.
std::vector<ReferencePoint> SelectReferencePoints(vtkPolyData* mesh) {
    if (mesh == nullptr || mesh->GetNumberOfPoints() == 0) return {};
    return SelectReferencePoints(CountPointUses(mesh));
}

std::vector<ReferencePoint> SelectReferencePoints(const std::vector<std::uint32_t>& uses) {
    std::vector<ReferencePoint> chosen;
    chosen.reserve(kMaxReferencePoints);
    for (std::size_t id = 0; id < uses.size(); ++id) {
        const auto valence = static_cast<std::int32_t>(uses[id]);
        if (!chosen.empty() && valence < chosen.front().valence) continue;
        if (!chosen.empty() && valence > chosen.front().valence) chosen.clear();
        if (chosen.size() < static_cast<std::size_t>(kMaxReferencePoints)) {
            chosen.push_back({static_cast<std::int64_t>(id), valence});
        }
    }
    return chosen;
}

}  // namespace meshmark
