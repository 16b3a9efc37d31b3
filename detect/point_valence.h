// How many cells use each point of a mesh, counted without building VTK's
// point-cell links (which cost far more than the count and hold memory for
// the rest of the run).
#pragma once

#include <cstdint>
#include <vector>

class vtkPolyData;

namespace meshmark {

// One count per point id: the uses of that id in the vertex, line, polygon
// and strip cells, so a cell that names a point twice counts twice, as
// GetPointCells lists it twice. The counts wrap modulo 2^32 like GetPointCells'
// 64-bit count narrowed to 32 bits. Ids outside the point set count nowhere.
std::vector<std::uint32_t> CountPointUses(vtkPolyData* mesh);

}  // namespace meshmark
