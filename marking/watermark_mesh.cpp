#include "marking/watermark_mesh.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include "common/constants.h"
#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "detect/point_valence.h"
#include "detect/reference_points.h"
#include "marking/corner_order.h"
#include "detect/tied_points.h"
#include "marking/rotation_choice.h"

namespace meshmark {
namespace {

constexpr std::size_t kGroupedFaces = static_cast<std::size_t>(kGroupCount) * kFacesPerGroup;

bool SameDistance(const FaceDistance& a, const FaceDistance& b) {
    return a.squaredDistance == b.squaredDistance ||
           (std::isnan(a.squaredDistance) && std::isnan(b.squaredDistance));
}

// Leaves in `faces` the kGroupedFaces nearest, in extraction's order, and
// after them every polygon at the distance of the last of those: only they
// can take a grouped place. O(P) selection, then O(k log k) for the kept k.
void NearestInOrder(std::vector<FaceDistance>& faces) {
    const auto last = faces.begin() + static_cast<std::ptrdiff_t>(kGroupedFaces - 1);
    std::nth_element(faces.begin(), last, faces.end(), NearerFace);
    const FaceDistance boundary = *last;
    const auto tiesEnd = std::partition(last + 1, faces.end(),
                                        [&](const FaceDistance& f) { return SameDistance(f, boundary); });
    faces.erase(tiesEnd, faces.end());
    std::sort(faces.begin(), faces.end(), NearerFace);
}

class ProblemBuilder {
public:
    ProblemBuilder(vtkPolyData* mesh, const MarkRequest& request) : mesh_(mesh), request_(request) {}

    // The groups around one point, in extraction's order of distance. A run
    // of equal distances that crosses a group boundary, or the end of the
    // last group, becomes a tie class: extraction may fill those slots with
    // any of its members.
    bool AddPoint(std::int64_t pointId) {
        double reference[3];
        mesh_->GetPoint(pointId, reference);
        std::vector<FaceDistance> faces = MeasureFaceDistances(mesh_, reference);
        if (faces.size() < kGroupedFaces) return false;
        NearestInOrder(faces);

        const int firstGroup = static_cast<int>(problem_.groups.size());
        for (int g = 0; g < kGroupCount; ++g) problem_.groups.push_back({request_.coded[static_cast<std::size_t>(g)]});
        for (std::size_t s = 0; s < kGroupedFaces;) {
            std::size_t e = s + 1;
            while (e < faces.size() && SameDistance(faces[e], faces[s])) ++e;
            const std::size_t used = std::min(e, kGroupedFaces);
            const int first = static_cast<int>(s / kFacesPerGroup);
            const int last = static_cast<int>((used - 1) / kFacesPerGroup);
            PolygonVotes::Seen seen;
            if (first == last && e <= kGroupedFaces) {
                seen.group = firstGroup + first;
            } else {
                seen.tieClass = static_cast<int>(problem_.tieClasses.size());
                TieClass tie;
                for (int g = first; g <= last; ++g) {
                    const std::size_t from = std::max(s, static_cast<std::size_t>(g) * kFacesPerGroup);
                    const std::size_t to = std::min(used, static_cast<std::size_t>(g + 1) * kFacesPerGroup);
                    tie.slots.push_back({firstGroup + g, static_cast<int>(to - from)});
                }
                problem_.tieClasses.push_back(tie);
            }
            for (std::size_t i = s; i < e; ++i) {
                const std::uint8_t allowed = Allowed(faces[i].polygonIndex);
                seen.votes = RotationVotes(mesh_, faces[i].polygonIndex, reference, allowed);
                Polygon(faces[i].polygonIndex).seen.push_back(seen);
            }
            s = e;
        }
        return true;
    }

    const RotationProblem& problem() const { return problem_; }
    const std::vector<std::int64_t>& polygonIndices() const { return polygonIndices_; }

    std::uint8_t Allowed(std::int64_t polygonIndex) const {
        const auto p = static_cast<std::size_t>(polygonIndex);
        if (p < request_.allowedRotations.size()) return request_.allowedRotations[p];
        return DefaultRotations(mesh_->GetPolys()->GetCellSize(polygonIndex));
    }

private:
    PolygonVotes& Polygon(std::int64_t polygonIndex) {
        const auto [entry, added] = slotOf_.emplace(polygonIndex, polygonIndices_.size());
        if (added) {
            polygonIndices_.push_back(polygonIndex);
            problem_.polygons.emplace_back();
        }
        return problem_.polygons[entry->second];
    }

    vtkPolyData* mesh_;
    const MarkRequest& request_;
    RotationProblem problem_;
    std::vector<std::int64_t> polygonIndices_;  // mesh polygon of each problem polygon
    std::unordered_map<std::int64_t, std::size_t> slotOf_;
};

std::string Describe(const std::vector<int>& groups, const std::vector<std::int64_t>& points,
                     std::size_t limit = 5) {
    std::ostringstream text;
    for (std::size_t i = 0; i < groups.size() && i < limit; ++i) {
        const auto g = static_cast<std::size_t>(groups[i]);
        text << (i == 0 ? "" : ", ") << "group " << g % kGroupCount << " around point "
             << points[g / kGroupCount];
    }
    if (groups.size() > limit) text << " and " << groups.size() - limit << " more";
    return text.str();
}

}  // namespace

EmbedResult PlanWatermark(vtkPolyData* mesh, const MarkRequest& request) {
    EmbedResult result;
    const std::string& coded = request.coded;
    if (coded.size() != static_cast<std::size_t>(kGroupCount) ||
        coded.find_first_not_of("01X") != std::string::npos) {
        result.reason = "the code word must be 103 characters 0, 1 or X";
        return result;
    }
    // One count of the points' uses serves both choices.
    const std::vector<std::uint32_t> uses = CountPointUses(mesh);
    const std::vector<std::int64_t> tied = PointsOfHighestValence(uses);
    if (tied.empty()) {
        result.reason = "the mesh has no points";
        return result;
    }
    result.tiedPoints = tied.size();
    const std::vector<ReferencePoint> library = SelectReferencePoints(uses);
    result.valence = library.empty() ? 0 : library.front().valence;
    if (request.libraryPointsOnly) {
        for (const ReferencePoint& point : library) result.points.push_back(point.pointId);
        for (const std::int64_t point : request.alsoAround) {
            if (std::find(result.points.begin(), result.points.end(), point) == result.points.end()) {
                result.points.push_back(point);
            }
        }
    } else if (tied.size() > kMaxMarkedPoints) {
        result.reason = std::to_string(tied.size()) + " points share the highest valence (" +
                        std::to_string(result.valence) + "); a mark is laid around every one of them so that any "
                        "reader's choice among them reads it, and that is done for at most " +
                        std::to_string(kMaxMarkedPoints) + " points";
        return result;
    } else {
        result.points = tied;
    }
    ProblemBuilder builder(mesh, request);
    for (const std::int64_t point : result.points) {
        if (!builder.AddPoint(point)) {
            result.reason = "too few polygons to fill 103 groups of 30 (" +
                            std::to_string(mesh->GetNumberOfPolys()) + " polygons, " +
                            std::to_string(kGroupedFaces) + " needed)";
            return result;
        }
    }
    const RotationProblem& problem = builder.problem();
    for (const PolygonVotes& polygon : problem.polygons) {
        result.sharedPolygons += polygon.seen.size() > 1;
        result.fixedPolygons += !polygon.seen.empty() && polygon.seen.front().votes.size() < 2;
    }
    const std::string fixedNote =
        result.fixedPolygons == 0
            ? std::string()
            : "; " + std::to_string(result.fixedPolygons) +
                  " of the grouped polygons keep their corner order (polygons of more than three corners, and "
                  "faces whose rotation would change what cleaning makes of them)";

    const RotationPlan plan = ChooseRotations(problem);
    if (!plan.unreachable.empty()) {
        result.reason = "a group cannot reach the 0.6 share of votes, whatever its corner order (" +
                        Describe(plan.unreachable, result.points) + ")" + fixedNote;
        return result;
    }
    if (!plan.found) {
        result.reason = "the groups of the " + std::to_string(result.points.size()) +
                        " points marked around overlap, and no choice of corner order found "
                        "lets all of them reach the 0.6 share (" +
                        Describe(plan.shortGroups, result.points) + " fall short)" + fixedNote;
        return result;
    }
    for (std::size_t p = 0; p < plan.rotation.size(); ++p) {
        const std::int64_t polygon = builder.polygonIndices()[p];
        const int shift = NthAllowedRotation(builder.Allowed(polygon), plan.rotation[p]);
        if (shift == 0) continue;
        result.rotations.push_back({polygon, shift});
    }
    std::sort(result.rotations.begin(), result.rotations.end(),
              [](const PolygonRotation& a, const PolygonRotation& b) { return a.polygon < b.polygon; });
    result.rotatedPolygons = result.rotations.size();
    result.smallestMargin = plan.smallestMargin;
    result.rebalanced = plan.rebalanced;
    result.ok = true;
    return result;
}

void ApplyRotations(vtkPolyData* mesh, const std::vector<PolygonRotation>& rotations) {
    for (const PolygonRotation& r : rotations) RotateCorners(mesh, r.polygon, r.shift);
}

EmbedResult EmbedWatermark(vtkPolyData* mesh, const std::string& coded) {
    MarkRequest request;
    request.coded = coded;
    EmbedResult result = PlanWatermark(mesh, request);
    if (result.ok) ApplyRotations(mesh, result.rotations);
    return result;
}

bool EmbedCodeWord(vtkPolyData* mesh, const std::string& coded, std::string& reason) {
    const EmbedResult result = EmbedWatermark(mesh, coded);
    reason = result.reason;
    return result.ok;
}

std::vector<std::string> CodeWordsAroundTiedPoints(vtkPolyData* mesh) {
    std::vector<std::string> words;
    for (const std::int64_t point : PointsOfHighestValence(mesh)) {
        words.push_back(VoteGroupBits(mesh, GroupFacesByDistance(mesh, point), point));
    }
    return words;
}

}  // namespace meshmark
