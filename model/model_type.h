// The reader a model path asks for, from its last three bytes alone.
#pragma once

#include <string>

namespace meshmark {

enum class ModelType { Obj, Stl, Ply, Unsupported };

// "OBJ"/"obj", "STL"/"stl", "PLY"/"ply", compared byte for byte: no dot is
// needed, a mixed case matches nothing, and a path under 3 bytes is unsupported.
ModelType ModelTypeOfPath(const std::string& utf8Path);

const char* ModelTypeName(ModelType type);

}  // namespace meshmark
