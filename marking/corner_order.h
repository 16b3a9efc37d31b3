// The corner order of a polygon is what carries a mark: rotating its corner
// list cyclically keeps the polygon and its orientation but changes which
// corner comes first, and so its vote.
#pragma once

#include <cstdint>
#include <vector>

#include <vtkType.h>

class vtkPolyData;

namespace meshmark {

// A polygon offers at most this many rotations, its corners 0 to 7 first:
// enough to give each vote at several distances, and a bound on the planning.
constexpr int kMaxRotations = 8;

// The rotations of a polygon that marking may use, as a bit mask (bit s: its
// corner s first): every one, up to kMaxRotations. Turning a polygon of more
// than three corners changes which three corners come first, and so its
// centroid, its distance and its group; the planner weighs that.
std::uint8_t DefaultRotations(vtkIdType corners);

// Entry `polygonIndex` of `allowed` where it has one, else the default, for a
// polygon of `corners` corners: never a rotation it does not have.
std::uint8_t AllowedRotationsOf(const std::vector<std::uint8_t>& allowed, std::int64_t polygonIndex,
                                vtkIdType corners);

// The rotation s that is entry `choice` of the allowed ones.
int NthAllowedRotation(std::uint8_t allowed, int choice);

// Rotates the corner list of polygon `polygonIndex` so that its corner `shift`
// comes first.
void RotateCorners(vtkPolyData* mesh, std::int64_t polygonIndex, int shift);

}  // namespace meshmark
