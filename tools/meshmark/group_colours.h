// The model as a PLY file for any mesh viewer, its faces coloured by the
// group they vote in: blue shades for groups that decide '0', orange for '1',
// red for undecided ones, grey for faces in no group; neighbouring groups
// alternate between a full and a light shade so that their borders show. A
// green octahedron, a few percent of the model's size, marks the reference
// point.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "detect/face_grouping.h"

class vtkPolyData;

namespace meshmark::cli {

using Colour = std::array<unsigned char, 3>;

// The colour of the faces of group `group`, which decided `decided`.
Colour GroupColour(std::size_t group, char decided);
constexpr Colour kUngroupedColour = {190, 190, 190};
constexpr Colour kReferenceColour = {0, 230, 0};  // no group's colour comes near it

// Writes the points and polygons of `mesh` in their order, each polygon
// coloured by its group in `table` (whose decided characters are `coded`),
// then the marker's faces. False, with the reason, when the file cannot be
// written.
bool WriteGroupColours(vtkPolyData* mesh, const GroupTable& table, const std::string& coded,
                       std::int64_t referencePointId, const std::string& utf8Path, std::string& reason);

}  // namespace meshmark::cli
