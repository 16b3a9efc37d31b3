// Every point of the highest valence, not just the ones extraction picks:
// which of several tied points extraction reads depends on an unstable sort
// of the point list, and the point order changes when a file is written and
// cleaned again, so a mark must hold around each of them.
#pragma once

#include <cstdint>
#include <vector>

class vtkPolyData;

namespace meshmark {

// In ascending id order; empty for a mesh without points. Valence counts
// cells of every kind, as extraction counts it.
std::vector<std::int64_t> PointsOfHighestValence(vtkPolyData* mesh);

// The same, from the counts CountPointUses gives for the mesh.
std::vector<std::int64_t> PointsOfHighestValence(const std::vector<std::uint32_t>& uses);

}  // namespace meshmark
