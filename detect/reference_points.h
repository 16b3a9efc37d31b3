// Reference points: the points of the mesh with the largest valence.
#pragma once

#include <cstdint>
#include <vector>

class vtkPolyData;

namespace meshmark {

struct ReferencePoint {
    std::int64_t pointId;
    std::int32_t valence;  // cells of every kind that use the point
};

// Up to kMaxReferencePoints points that share the largest valence; empty for a
// null mesh or one without points. When more points share it, the ones of the
// lowest ids are chosen, in ascending id order; callers must not rely on that,
// as any of the tied points would be as right.
std::vector<ReferencePoint> SelectReferencePoints(vtkPolyData* mesh);

// The same, from the counts CountPointUses gives for the mesh.
std::vector<ReferencePoint> SelectReferencePoints(const std::vector<std::uint32_t>& uses);

}  // namespace meshmark
