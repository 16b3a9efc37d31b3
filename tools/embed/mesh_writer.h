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

// The format for a file that extraction will read, from the same last three
// bytes of the name that choose its reader; none for a name it would refuse.
// `ascii` chooses between the two forms of STL and PLY.
std::optional<MeshFormat> MeshFormatForPath(const std::string& path, bool ascii);

// Why `format` cannot hold `mesh` with its corner order, or empty when it can.
std::string CornerOrderLoss(vtkPolyData* mesh, MeshFormat format);

// `obj` chooses the form of an OBJ file; other formats ignore it.
bool WriteMesh(vtkPolyData* mesh, const std::string& path, MeshFormat format, const ObjStyle& obj = {});

}  // namespace meshmark
