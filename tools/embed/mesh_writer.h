// Writing a mesh in a format that keeps every polygon's corner order.
#pragma once

#include <optional>
#include <string>

class vtkPolyData;

namespace meshmark {

enum class MeshFormat { StlBinary, StlAscii, PlyBinary, PlyAscii };

// "stl", "stl-ascii", "ply", "ply-ascii".
std::optional<MeshFormat> MeshFormatNamed(const std::string& name);

// The format for a file that extraction will read, from the same last three
// bytes of the name that choose its reader; none for a name it would refuse.
std::optional<MeshFormat> MeshFormatForPath(const std::string& path, bool ascii);

// Why `format` cannot hold `mesh` with its corner order, or empty when it can.
std::string CornerOrderLoss(vtkPolyData* mesh, MeshFormat format);

bool WriteMesh(vtkPolyData* mesh, const std::string& path, MeshFormat format);

}  // namespace meshmark
