/*
 * Plans which polygons of a mesh should start at another corner, so that the groups of polygons
 * around each marked point vote for a given code word, and applies such plans. Planning picks the
 * points, tabulates the rotation options around each, and hands the tables to one of two solvers,
 * depending on whether a rotation changes a polygon's distance. Either answer becomes one list of
 * corner shifts in mesh order. A refusal keeps its reason and leads to further plans on relaxed
 * requests. Planning leaves the mesh as it is; the rotations are applied in a separate step, after
 * a plan has succeeded.
 */
#include "marking/watermark_mesh.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include "common/constants.h"
#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "detect/point_valence.h"
#include "detect/reference_points.h"
#include "detect/tied_points.h"
#include "marking/corner_order.h"
#include "marking/fan_triangulation.h"
#include "marking/moving_rotations.h"
#include "marking/rotation_choice.h"
#include "marking/rotation_options.h"

namespace meshmark {
namespace {

// With 103 groups of 30 this is 3090 slots around each point.
constexpr std::size_t kGroupedFaces = static_cast<std::size_t>(kGroupCount) * kFacesPerGroup;

// The problem of ChooseRotations, where no rotation moves a polygon: around
// each point the table holds the kGroupedFaces nearest polygons and every one
// at the distance of the last of them, each with the one distance of all its
// rotations.
class StaticProblemBuilder {
public:
    // The groups around one point, in extraction's order of distance. A run
    // of equal distances that crosses a group boundary, or the end of the
    // last group, becomes a tie class: extraction may fill those slots with
    // any of its members. O(k log k) for the k polygons of the table.
    void AddPoint(const PointOptions& table, const std::string& coded) {
        // The sort works on table entries, not mesh polygons. Entry e owns the range first[e] to
        // first[e + 1] of the flat arrays; its first distance stands for all its rotations, as
        // none moves the polygon here. Equal distances fall back to the entry number, which keeps
        // the order repeatable and the equal ones side by side for the run search below.
        std::vector<std::size_t> order(table.Entries());
        std::iota(order.begin(), order.end(), std::size_t{0});
        auto distance = [&](std::size_t e) { return table.distances[table.first[e]]; };
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return NearerDistance(distance(a), distance(b)) || (SameDistance(distance(a), distance(b)) && a < b);
        });

        // Groups are numbered on from point to point, so group g of the p-th point added is p *
        // kGroupCount + g; ShortGroups relies on this to get back to the point.
        const int firstGroup = static_cast<int>(problem_.groups.size());
        for (int g = 0; g < kGroupCount; ++g) problem_.groups.push_back({coded[static_cast<std::size_t>(g)]});
        // Each turn takes one run of equal distances, s to e - 1. A run of five from s = 28 has e
        // = 33, first = 0 and last = 32 / 30 = 1: it becomes a tie class with 2 slots in group 0
        // and 3 in group 1. The table must hold at least kGroupedFaces entries, or order[s] would
        // run past its end.
        for (std::size_t s = 0; s < kGroupedFaces;) {
            std::size_t e = s + 1;
            while (e < order.size() && SameDistance(distance(order[e]), distance(order[s]))) ++e;
            // Slots end at kGroupedFaces though the run may not: for s = 3088 and e = 3093, five
            // polygons compete for two slots. First and last are then both group 102, so only the
            // test of e below tells that this is a tie.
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
            // All members of the run are recorded, also those past the last slot, since extraction
            // may pick any of them. They share the group or tie class and differ in their votes,
            // one for each allowed rotation.
            for (std::size_t i = s; i < e; ++i) {
                const std::size_t entry = order[i];
                const auto votes = table.votes.begin();
                seen.votes.assign(votes + table.first[entry], votes + table.first[entry + 1]);
                Polygon(table.polygons[entry]).seen.push_back(seen);
            }
            s = e;
        }
    }

    const RotationProblem& problem() const { return problem_; }
    const std::vector<std::int64_t>& polygonIndices() const { return polygonIndices_; }

private:
    // Finds the polygon's entry or appends one, growing both vectors together so that an index
    // means the same polygon in each. A polygon met around several points keeps a single entry,
    // which is what binds it to one rotation for all of them. The reference lasts only until the
    // next new polygon is added.
    PolygonVotes& Polygon(std::int64_t polygonIndex) {
        const auto [entry, added] = slotOf_.emplace(polygonIndex, polygonIndices_.size());
        if (added) {
            polygonIndices_.push_back(polygonIndex);
            problem_.polygons.emplace_back();
        }
        return problem_.polygons[entry->second];
    }

    RotationProblem problem_;
    std::vector<std::int64_t> polygonIndices_;  // mesh polygon of each problem polygon
    std::unordered_map<std::int64_t, std::size_t> slotOf_;
};

std::string GroupCount(std::size_t groups) { return std::to_string(groups) + (groups == 1 ? " group" : " groups"); }

// Where the groups that fall short lie, in a few words.
std::string ShortGroups(const std::vector<int>& groups, const std::vector<std::int64_t>& points) {
    std::vector<std::int64_t> around;
    for (const int g : groups) {
        // Dividing undoes the numbering of AddPoint: with 103 groups to a point, group 205 belongs
        // to points[1].
        const std::int64_t point = points[static_cast<std::size_t>(g) / kGroupCount];
        if (std::find(around.begin(), around.end(), point) == around.end()) around.push_back(point);
    }
    if (around.size() == 1) return GroupCount(groups.size()) + " around point " + std::to_string(around.front());
    return GroupCount(groups.size()) + " around " + std::to_string(around.size()) + " of the " +
           std::to_string(points.size()) + " tied points";
}

// Groups no corner order found would decide.
std::string FallShort(const std::vector<int>& groups, const std::vector<std::int64_t>& points) {
    const std::string shortfall = " fall short of the 0.6 share of votes";
    if (points.size() == 1) return ShortGroups(groups, points) + shortfall;
    return "the groups around its " + std::to_string(points.size()) + " tied points overlap: " +
           std::to_string(groups.size()) + shortfall;
}

// The plan itself, without looking for a way out.
EmbedResult Plan(vtkPolyData* mesh, const MarkRequest& request) {
    EmbedResult result;
    const std::string& coded = request.coded;
    // This refusal comes before any point is counted, so tiedPoints stays 0 and FindWayOut tries
    // nothing.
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
    // Set before the limit on tied points is tested, because FindWayOut decides by this count
    // whether fewer points are worth a try.
    result.tiedPoints = tied.size();
    const std::vector<ReferencePoint> library = SelectReferencePoints(uses);
    result.valence = library.empty() ? 0 : library.front().valence;
    if (request.libraryPointsOnly) {
        for (const ReferencePoint& point : library) result.points.push_back(point.pointId);
        // Points the selection already holds are skipped, so that none is tabulated and solved for
        // twice. The limit of kMaxMarkedPoints does not apply in this branch.
        for (const std::int64_t point : request.alsoAround) {
            if (std::find(result.points.begin(), result.points.end(), point) == result.points.end()) {
                result.points.push_back(point);
            }
        }
    } else if (tied.size() > kMaxMarkedPoints) {
        result.reason = std::to_string(tied.size()) + " points share the highest valence (" +
                        std::to_string(result.valence) + "), and a mark is laid around at most " +
                        std::to_string(kMaxMarkedPoints);
        return result;
    } else {
        result.points = tied;
    }

    std::vector<PointOptions> tables;
    bool moving = false;
    for (const std::int64_t point : result.points) {
        double reference[3];
        mesh->GetPoint(point, reference);
        tables.push_back(TabulateRotationOptions(mesh, reference, request.allowedRotations));
        if (tables.back().Entries() == 0) {
            result.reason = "too few polygons: " + std::to_string(mesh->GetNumberOfPolys()) + " of the " +
                            std::to_string(kGroupedFaces) + " that 103 groups of 30 need";
            return result;
        }
        // One table with moving polygons sends all of them to the moving solver, as the static
        // problem has room for just one distance per polygon around a point.
        moving = moving || tables.back().moving;
    }
    auto allowed = [&](std::int64_t polygon) {
        return AllowedRotationsOf(request.allowedRotations, polygon, mesh->GetPolys()->GetCellSize(polygon));
    };
    // The solvers answer with an option's number among the polygon's allowed rotations, which has
    // to be turned into a corner shift. Shift 0 is left out, so the list and rotatedPolygons cover
    // only polygons that really turn.
    auto rotate = [&](std::int64_t polygon, int option) {
        const int shift = NthAllowedRotation(allowed(polygon), option);
        if (shift != 0) result.rotations.push_back({polygon, shift});
    };

    if (moving) {
        const MovingPlan plan = ChooseMovingRotations(coded, tables);
        // Assigning an empty vector gives the tables' memory back; the plan no longer needs them.
        tables = std::vector<PointOptions>();
        // The entries of hopelessPoints are positions in result.points, not point ids. They are
        // tested before plan.found to give the more exact reason.
        if (!plan.hopelessPoints.empty()) {
            const std::size_t first = static_cast<std::size_t>(plan.hopelessPoints[0]);
            result.reason = "the polygons around " +
                            (plan.hopelessPoints.size() == 1
                                 ? "point " + std::to_string(result.points[first])
                                 : std::to_string(plan.hopelessPoints.size()) + " of the points marked around") +
                            " cannot give their groups the 0.6 share of votes, whatever their corner order";
            return result;
        }
        result.sharedPolygons = plan.sharedPolygons;
        result.fixedPolygons = plan.fixedPolygons;
        if (!plan.found) {
            result.reason = FallShort(plan.shortGroups, result.points);
            return result;
        }
        for (std::size_t p = 0; p < plan.polygons.size(); ++p) rotate(plan.polygons[p], plan.options[p]);
        result.smallestMargin = plan.smallestMargin;
        result.rebalanced = plan.searched;
    } else {
        StaticProblemBuilder builder;
        for (const PointOptions& table : tables) builder.AddPoint(table, coded);
        // The builder has copied the votes it needs, so the tables can go before the solver runs.
        tables = std::vector<PointOptions>();
        const RotationProblem& problem = builder.problem();
        // AddPoint records a polygon once for each point it is grouped around, so two records mean
        // it is shared. Fewer than two votes mean fewer than two rotations to choose from; the
        // first record is enough to tell.
        for (const PolygonVotes& polygon : problem.polygons) {
            result.sharedPolygons += polygon.seen.size() > 1;
            result.fixedPolygons += !polygon.seen.empty() && polygon.seen.front().votes.size() < 2;
        }
        const RotationPlan plan = ChooseRotations(problem);
        if (!plan.unreachable.empty()) {
            result.reason = ShortGroups(plan.unreachable, result.points) +
                            " cannot reach the 0.6 share of votes, whatever their corner order";
            return result;
        }
        if (!plan.found) {
            result.reason = FallShort(plan.shortGroups, result.points);
            return result;
        }
        for (std::size_t p = 0; p < plan.rotation.size(); ++p) rotate(builder.polygonIndices()[p], plan.rotation[p]);
        result.smallestMargin = plan.smallestMargin;
        result.rebalanced = plan.rebalanced;
    }
    // The static problem lists polygons as AddPoint first met them, nearest first, so mesh order
    // has to be restored here.
    std::sort(result.rotations.begin(), result.rotations.end(),
              [](const PolygonRotation& a, const PolygonRotation& b) { return a.polygon < b.polygon; });
    result.rotatedPolygons = result.rotations.size();
    result.ok = true;
    return result;
}

// Which ways out would mark a mesh the request cannot, planned the same way:
// at most three more plans, and only for a refusal.
WayOut FindWayOut(vtkPolyData* mesh, const MarkRequest& request, const EmbedResult& refused) {
    WayOut way;
    if (refused.points.empty() && refused.tiedPoints == 0) return way;  // no points, or a bad code word
    MarkRequest libraryPoints = request;
    libraryPoints.libraryPointsOnly = true;
    // Fewer points are tried only if the request was for all tied points and there are more of
    // them than kMaxReferencePoints.
    const bool fewerPoints = !request.libraryPointsOnly && refused.tiedPoints > kMaxReferencePoints;
    way.libraryPointsOnly = fewerPoints && Plan(mesh, libraryPoints).ok;
    // A mesh without larger polygons has nothing to split, so the remaining plans are skipped.
    if (!HasLargerPolygons(mesh)) return way;
    const Triangulation triangles = FanTriangulate(mesh);
    // The allowed rotations are listed by polygon of the original mesh and would not line up with
    // the triangles, so this copy drops them.
    MarkRequest free = request;
    free.allowedRotations.clear();  // a conversion writes every face anew
    way.triangulate = Plan(triangles.mesh, free).ok;
    free.libraryPointsOnly = true;
    // Both together is planned only when neither way alone was enough.
    way.both = !way.libraryPointsOnly && !way.triangulate && fewerPoints && Plan(triangles.mesh, free).ok;
    return way;
}

}  // namespace

// The ways out are tested with Plan, not with this function, so a refused attempt does not start a
// search of its own.
EmbedResult PlanWatermark(vtkPolyData* mesh, const MarkRequest& request) {
    EmbedResult result = Plan(mesh, request);
    if (!result.ok) result.wayOut = FindWayOut(mesh, request, result);
    return result;
}

// Shifts count from the corner order the mesh had when it was planned, so a list is applied once,
// to that mesh; applying it again would turn the polygons further.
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

// On success `reason` is overwritten with an empty string.
bool EmbedCodeWord(vtkPolyData* mesh, const std::string& coded, std::string& reason) {
    const EmbedResult result = EmbedWatermark(mesh, coded);
    reason = result.reason;
    return result.ok;
}

// Groups and votes on the mesh as it stands, so after embedding each word can be compared with the
// code word. The words follow the order of the tied points, with no limit on their number.
std::vector<std::string> CodeWordsAroundTiedPoints(vtkPolyData* mesh) {
    std::vector<std::string> words;
    for (const std::int64_t point : PointsOfHighestValence(mesh)) {
        words.push_back(VoteGroupBits(mesh, GroupFacesByDistance(mesh, point), point));
    }
    return words;
}

}  // namespace meshmark
