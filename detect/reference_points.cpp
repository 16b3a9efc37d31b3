#include "detect/reference_points.h"

#include <vtkPolyData.h>

#include "common/constants.h"
#include "detect/point_valence.h"
#include "parallel/parts.h"

namespace meshmark {

// Any order of equal valences is allowed, so instead of sorting every point
// one pass keeps the first kMaxReferencePoints of the largest valence seen.
std::vector<ReferencePoint> SelectReferencePoints(vtkPolyData* mesh) {
    if (mesh == nullptr || mesh->GetNumberOfPoints() == 0) return {};
    return SelectReferencePoints(CountPointUses(mesh));
}

namespace {

// Below this a part is not worth a thread start.
constexpr std::size_t kMinPointsPerPart = std::size_t(1) << 17;

// The first kMaxReferencePoints ids of [begin, end) that share the range's
// largest valence, in ascending order.
std::vector<ReferencePoint> ChooseInRange(const std::vector<std::uint32_t>& uses, std::size_t begin, std::size_t end) {
    std::vector<ReferencePoint> chosen;
    chosen.reserve(kMaxReferencePoints);
    for (std::size_t id = begin; id < end; ++id) {
        const auto valence = static_cast<std::int32_t>(uses[id]);
        if (!chosen.empty() && valence < chosen.front().valence) continue;
        if (!chosen.empty() && valence > chosen.front().valence) chosen.clear();
        if (chosen.size() < static_cast<std::size_t>(kMaxReferencePoints)) {
            chosen.push_back({static_cast<std::int64_t>(id), valence});
        }
    }
    return chosen;
}

}  // namespace

// The points of each part are the first ones of that part's largest valence,
// so taking the parts of the overall largest in part order gives the first
// ones overall, as one pass over every point gives them.
std::vector<ReferencePoint> SelectReferencePoints(const std::vector<std::uint32_t>& uses) {
    std::vector<std::vector<ReferencePoint>> parts(parallel::PartCount(uses.size(), kMinPointsPerPart));
    parallel::RunParts(parts.size(), uses.size(), [&](std::size_t part, std::size_t begin, std::size_t end) {
        parts[part] = ChooseInRange(uses, begin, end);
    });
    std::vector<ReferencePoint> chosen;
    for (const std::vector<ReferencePoint>& part : parts) {
        if (part.empty()) continue;
        if (!chosen.empty() && part.front().valence < chosen.front().valence) continue;
        if (!chosen.empty() && part.front().valence > chosen.front().valence) chosen.clear();
        for (const ReferencePoint& point : part) {
            if (chosen.size() < static_cast<std::size_t>(kMaxReferencePoints)) chosen.push_back(point);
        }
    }
    return chosen;
}

}  // namespace meshmark
