#include "detect/tied_points.h"

#include <algorithm>

#include <vtkPolyData.h>

#include "detect/point_valence.h"
#include "parallel/parts.h"

namespace meshmark {

std::vector<std::int64_t> PointsOfHighestValence(vtkPolyData* mesh) {
    if (mesh == nullptr) return {};
    // The same counts as GetPointCells gives, without VTK's links and their memory.
    return PointsOfHighestValence(CountPointUses(mesh));
}

namespace {

// Below this a part is not worth a thread start.
constexpr std::size_t kMinPointsPerPart = std::size_t(1) << 17;

struct TiedInRange {
    std::int64_t highest = -1;  // a valence read as negative ties only from -1 up
    std::vector<std::int64_t> points;
};

TiedInRange TieInRange(const std::vector<std::uint32_t>& uses, std::size_t begin, std::size_t end) {
    TiedInRange tied;
    for (std::size_t id = begin; id < end; ++id) {
        const auto valence = static_cast<std::int64_t>(static_cast<std::int32_t>(uses[id]));
        if (valence > tied.highest) {
            tied.highest = valence;
            tied.points.clear();
        }
        if (valence == tied.highest) tied.points.push_back(static_cast<std::int64_t>(id));
    }
    return tied;
}

}  // namespace

// Each part's points of its own highest valence, joined in part order for the
// parts whose highest is the overall one: the ids stay ascending.
std::vector<std::int64_t> PointsOfHighestValence(const std::vector<std::uint32_t>& uses) {
    std::vector<TiedInRange> parts(parallel::PartCount(uses.size(), kMinPointsPerPart));
    parallel::RunParts(parts.size(), uses.size(), [&](std::size_t part, std::size_t begin, std::size_t end) {
        parts[part] = TieInRange(uses, begin, end);
    });
    if (parts.size() == 1) return std::move(parts.front().points);
    std::int64_t highest = -1;
    for (const TiedInRange& part : parts) highest = std::max(highest, part.highest);
    std::vector<std::int64_t> points;
    for (const TiedInRange& part : parts) {
        if (part.highest == highest) points.insert(points.end(), part.points.begin(), part.points.end());
    }
    return points;
}

}  // namespace meshmark
