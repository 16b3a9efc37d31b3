// The corner order of a polygon is what carries a mark: rotating its corner
// list cyclically keeps the polygon and its orientation but changes which
// corner comes first, and so its vote.
#pragma once

#include <cstdint>
#include <vector>

#include <vtkType.h>

class vtkPolyData;

namespace meshmark {

// The rotations of a polygon that marking may use, as a bit mask (bit s: its
// corner s first). A polygon of more than three corners keeps its order:
// turning it changes which three corners come first, and so its centroid,
// its distance and its group.
std::uint8_t DefaultRotations(vtkIdType corners);

// The vote ('0' or '1') around `reference` of each allowed rotation of
// polygon `polygonIndex`, in increasing order of s. Empty for a polygon of
// fewer than three points.
std::vector<char> RotationVotes(vtkPolyData* mesh, std::int64_t polygonIndex, const double reference[3],
                                std::uint8_t allowed);

// The rotation s that is entry `choice` of the allowed ones.
int NthAllowedRotation(std::uint8_t allowed, int choice);

// Rotates the corner list of polygon `polygonIndex` so that its corner `shift`
// comes first.
void RotateCorners(vtkPolyData* mesh, std::int64_t polygonIndex, int shift);

}  // namespace meshmark
