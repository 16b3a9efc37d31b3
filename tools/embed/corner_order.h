// The corner order of a polygon is what carries a mark: rotating its corner
// list cyclically keeps the polygon and its orientation but changes which
// corner comes first, and so its vote.
#pragma once

#include <cstdint>
#include <vector>

class vtkPolyData;

namespace meshmark {

// The vote ('0' or '1') around `reference` of each cyclic rotation of polygon
// `polygonIndex`: entry s is the vote when its corner s comes first. Empty for
// a polygon of fewer than three points.
std::vector<char> RotationVotes(vtkPolyData* mesh, std::int64_t polygonIndex, const double reference[3]);

// Rotates the corner list of polygon `polygonIndex` so that its corner `shift`
// comes first.
void RotateCorners(vtkPolyData* mesh, std::int64_t polygonIndex, int shift);

}  // namespace meshmark
