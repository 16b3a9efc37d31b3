// PLY and STL as text, each coordinate in the shortest decimal that reads
// back as the same float (VTK's own writers round them to six digits).
#pragma once

#include <string>

class vtkPolyData;

namespace meshmark {

// Points in id order, then polygons in order with their corners in order.
bool WritePlyAscii(vtkPolyData* mesh, const std::string& path);

// Triangles only (the caller refuses larger polygons), in order, each with
// its corners in order and a zero normal, which readers recompute.
bool WriteStlAscii(vtkPolyData* mesh, const std::string& path);

}  // namespace meshmark
