// Face grouping: the polygons nearest to a reference point, dealt by distance
// into kGroupCount groups of kFacesPerGroup.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

class vtkPolyData;

namespace meshmark {

// One list of polygon indices per group, nearest first. A polygon index is the
// polygon's position among the mesh's polygons, not its cell id.
using GroupTable = std::vector<std::vector<std::int64_t>>;

struct FaceDistance {
    std::int64_t polygonIndex;
    double squaredDistance;  // of the centroid of the first three points
};

// Every polygon of three or more points, in iterator order, with its distance
// from `reference`.
std::vector<FaceDistance> MeasureFaceDistances(vtkPolyData* mesh, const double reference[3]);

// The grouping's order of distances, nearest first: NaN after every number
// (a plain `<` over NaN is no strict weak order). Equal distances, NaN with
// NaN included, have no order.
inline bool NearerDistance(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }
inline bool SameDistance(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The grouping's order of faces, by NearerDistance.
bool NearerFace(const FaceDistance& a, const FaceDistance& b);

// kGroupCount lists on success (later lists empty when the mesh has fewer than
// kGroupCount * kFacesPerGroup polygons); no lists at all for a null mesh or a
// point id outside the mesh, the latter with one line on std::cerr.
GroupTable GroupFacesByDistance(vtkPolyData* mesh, std::int64_t referencePointId);

// The same for several reference points in one pass over the polygons: one
// table per id, in that order, each empty for an id outside the mesh (with its
// line on std::cerr); no tables are filled for a null mesh.
std::vector<GroupTable> GroupFacesByDistance(vtkPolyData* mesh, const std::vector<std::int64_t>& referencePointIds);

}  // namespace meshmark
