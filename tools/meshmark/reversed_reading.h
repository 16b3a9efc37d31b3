// The votes a model would give with every polygon's corner list reversed, as
// a "flip normals" command or a mirroring export writes it (f a b c becomes
// f c b a): the reading of the model such a copy was made from.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/bit_voting.h"
#include "detect/face_grouping.h"

class vtkPolyData;

namespace meshmark::cli {

// The votes of a copy of `mesh` whose polygons list their corners in reverse
// order; `mesh` itself is not changed. Reversing a triangle keeps the
// centroid its group goes by, so on a mesh of triangles the same table holds;
// a mesh with larger polygons is grouped again.
std::vector<GroupVotes> CountReversedGroupVotes(vtkPolyData* mesh, const GroupTable& table,
                                                std::int64_t referencePointId);

}  // namespace meshmark::cli
