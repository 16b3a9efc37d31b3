// STL as written by marking: triangles only (the caller refuses larger
// polygons), in order, each with its corners in order.
#pragma once

#include <cstdio>

class vtkPolyData;

namespace meshmark {

// To `out`, from its current position; false when a write failed. Facets
// carry the triangle's normal, as VTK's writer computes it; text gives it and
// the coordinates in the shortest decimal that reads back as the same float,
// binary adds zero attribute bytes.
bool WriteStlAscii(vtkPolyData* mesh, std::FILE* out);
bool WriteStlBinary(vtkPolyData* mesh, std::FILE* out);

}  // namespace meshmark
