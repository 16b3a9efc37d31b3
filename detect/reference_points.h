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
// null mesh or one without points. Points of equal valence come in no fixed
// order, so which of them are chosen and in which order is not fixed either.
std::vector<ReferencePoint> SelectReferencePoints(vtkPolyData* mesh);

}  // namespace meshmark
