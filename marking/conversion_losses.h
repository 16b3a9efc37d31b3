// What a conversion to another format leaves out of a model: the output holds
// the cleaned mesh's points and polygons and nothing else.
#pragma once

#include <string>
#include <vector>

#include "marking/mesh_writer.h"

class vtkPolyData;

namespace meshmark {

// `read`: what the reader made of the file; `cleaned`: its cleaning, which
// the output holds in `output`'s format; `bytes`: the file itself, for what
// the reader does not pass on (OBJ groups and materials, other PLY
// properties and elements, STL normals and names, comments, digits beyond a
// 32-bit float). Phrases such as "12 unused or merged points".
std::vector<std::string> ConversionLosses(const std::string& utf8Path, const std::string& bytes, vtkPolyData* read,
                                          vtkPolyData* cleaned, MeshFormat output);

}  // namespace meshmark
