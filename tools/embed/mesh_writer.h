// Writing a mesh in a format that keeps every polygon's corner order.
#pragma once

#include <optional>
#include <string>

#include "tools/embed/obj_writer.h"

class vtkPolyData;

namespace meshmark {

enum class MeshFormat { StlBinary, StlAscii, PlyBinary, PlyAscii, Obj };

// "stl", "stl-ascii", "ply", "ply-ascii", "obj".
std::optional<MeshFormat> MeshFormatNamed(const std::string& name);

// `obj` chooses the form of an OBJ file; other formats ignore it.
bool WriteMesh(vtkPolyData* mesh, const std::string& path, MeshFormat format, const ObjStyle& obj = {});

}  // namespace meshmark
