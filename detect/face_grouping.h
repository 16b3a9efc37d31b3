// Face grouping: the polygons nearest to a reference point, dealt by distance
// into kGroupCount groups of kFacesPerGroup.
#pragma once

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

// The grouping's order, nearest first; NaN distances after every number.
bool NearerFace(const FaceDistance& a, const FaceDistance& b);

// kGroupCount lists on success (later lists empty when the mesh has fewer than
// kGroupCount * kFacesPerGroup polygons); no lists at all for a null mesh or a
// point id outside the mesh, the latter with one line on std::cerr.
GroupTable GroupFacesByDistance(vtkPolyData* mesh, std::int64_t referencePointId);

}  // namespace meshmark
