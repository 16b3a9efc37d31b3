// The whole of marking a mesh: find the points to mark around, group around
// each as extraction does, and choose the corner rotations so that every one
// of those points reads the code word back.
//
// Which points: every point of the highest valence, since which of several
// tied points a reader picks depends on the order of points, and that order
// changes when a file is rewritten and cleaned again. Marking around each is
// bounded: past kMaxMarkedPoints tied points the mesh is refused, unless the
// caller asks for the points this library reads only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class vtkPolyData;

namespace meshmark {

constexpr std::size_t kMaxMarkedPoints = 64;

struct MarkRequest {
    std::string coded;  // kGroupCount characters '0', '1' or 'X' (a group that must decide nothing)
    // Per polygon, the rotations that may be used (see DefaultRotations); empty: the default for each.
    std::vector<std::uint8_t> allowedRotations;
    // Mark only around the points this library's selection picks (and `alsoAround`).
    bool libraryPointsOnly = false;
    std::vector<std::int64_t> alsoAround;
};

struct PolygonRotation {
    std::int64_t polygon;
    int shift;  // its corner `shift` comes first
};

// What else would mark a mesh that cannot carry the mark as asked, as
// planned: marking only around the points this library reads, fan
// triangulation, or (when neither alone does) both together.
struct WayOut {
    bool libraryPointsOnly = false;
    bool triangulate = false;
    bool both = false;
};

struct EmbedResult {
    bool ok = false;
    std::string reason;  // why the mesh cannot carry the mark, when not ok: one short clause
    WayOut wayOut;       // when not ok
    std::vector<std::int64_t> points;  // the points marked around
    std::size_t tiedPoints = 0;        // points that share the highest valence
    int valence = 0;
    std::size_t sharedPolygons = 0;    // polygons grouped around more than one of them
    std::size_t fixedPolygons = 0;     // grouped polygons that may not turn
    std::vector<PolygonRotation> rotations;
    std::size_t rotatedPolygons = 0;
    int smallestMargin = 0;            // votes to spare in the tightest group
    bool rebalanced = false;           // whether overlapping groups had to be rebalanced
};

// Plans the rotations that embed `request.coded`; the mesh is not changed.
// Refuses a mesh with too few polygons to fill every group, a group whose
// polygons cannot reach the vote share, overlapping groups of tied points
// that no choice of rotations satisfies, and too many tied points; a refusal
// says which way out (see WayOut) would mark the mesh, having planned it.
EmbedResult PlanWatermark(vtkPolyData* mesh, const MarkRequest& request);

// Turns the polygons of `mesh` as planned.
void ApplyRotations(vtkPolyData* mesh, const std::vector<PolygonRotation>& rotations);

// PlanWatermark with the default request, applied to the mesh on success.
EmbedResult EmbedWatermark(vtkPolyData* mesh, const std::string& coded);

// EmbedWatermark, with only its reason kept.
bool EmbedCodeWord(vtkPolyData* mesh, const std::string& coded, std::string& reason);

// The code word that voting reads around each point of highest valence.
std::vector<std::string> CodeWordsAroundTiedPoints(vtkPolyData* mesh);

}  // namespace meshmark
