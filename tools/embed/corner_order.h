// Writing a code word into a mesh without moving a point: each grouped
// polygon's corner list is rotated cyclically (its orientation is kept) until
// its vote is the character its group should decide.
#pragma once

#include <cstdint>
#include <string>

#include "detect/face_grouping.h"

class vtkPolyData;

namespace meshmark {

// Rotates polygon `polygonIndex` so that it votes `wanted` ('0' or '1') around
// the point at `reference`; false, with the polygon unchanged, when no
// rotation does.
bool RotateToVote(vtkPolyData* mesh, std::int64_t polygonIndex, char wanted,
                  const double reference[3]);

// Orients every polygon of `table` for character g of `coded` in group g: all
// of a '0' or '1' group vote that way; an 'X' group's votes are split evenly so
// that it decides nothing. True when voting now reads `coded` back.
bool OrientCornersForCodeWord(vtkPolyData* mesh, const GroupTable& table,
                              const std::string& coded, std::int64_t referencePointId);

}  // namespace meshmark
