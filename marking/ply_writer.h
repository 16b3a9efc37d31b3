// PLY as written by marking: points in id order (three floats), then
// polygons in order with their corners in order, and nothing else.
#pragma once

#include <cstdio>

class vtkPolyData;

namespace meshmark {

// To `out`, from its current position; false when a write failed. Text
// coordinates are the shortest decimal that reads back as the same float
// (VTK's own writer rounds them to six digits); binary is little-endian.
bool WritePlyAscii(vtkPolyData* mesh, std::FILE* out);
bool WritePlyBinary(vtkPolyData* mesh, std::FILE* out);

}  // namespace meshmark
