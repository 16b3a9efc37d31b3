// Writing a mesh as a plain OBJ file ("v" and "f" lines), keeping each
// polygon's corner order, with coordinates that read back as the same floats.
#pragma once

#include <string>

class vtkPolyData;

namespace meshmark::bench {

bool WriteObj(vtkPolyData* mesh, const std::string& path);

}  // namespace meshmark::bench
