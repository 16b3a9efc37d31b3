// What keeps a file from being read as a model, found before any reader sees
// it and said in the user's terms.
#pragma once

#include <string>

#include "model/model_type.h"

namespace meshmark::cli {

// "no such file", "is a folder, not a model file", "cannot be opened:
// Permission denied", "is empty", or what the loading's own pre-check finds
// ("not a PLY file: it does not begin with 'ply'", "damaged: face 17 names
// vertex 99 of 3"); empty when the file may go to its reader. Every one of
// them makes extraction give -1.
std::string FileProblem(const std::string& utf8Path, ModelType type);

}  // namespace meshmark::cli
