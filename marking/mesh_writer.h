// Writing a mesh in a format that keeps every polygon's corner order.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "marking/obj_writer.h"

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

// Points and polygons only: no point or cell data. `obj` chooses the form of
// an OBJ file; other formats ignore it. False when a write failed.
bool WriteMesh(vtkPolyData* mesh, const std::string& path, MeshFormat format, const ObjStyle& obj = {});
// The same to `out`, from its current position; the caller flushes and closes it.
bool WriteMesh(vtkPolyData* mesh, std::FILE* out, MeshFormat format, const ObjStyle& obj = {});

}  // namespace meshmark
