// Writing a mesh in a format that keeps every polygon's corner order.
#pragma once

#include <optional>
#include <string>

class vtkPolyData;

namespace meshmark {

enum class MeshFormat { StlBinary, StlAscii, PlyBinary, PlyAscii };

// "stl", "stl-ascii", "ply", "ply-ascii".
std::optional<MeshFormat> MeshFormatNamed(const std::string& name);

bool WriteMesh(vtkPolyData* mesh, const std::string& path, MeshFormat format);

}  // namespace meshmark
