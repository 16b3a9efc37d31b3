// What keeps a file from being read as a model, found before any reader sees
// it and said in the user's terms.
#pragma once

#include <string>

#include "model/model_type.h"

namespace meshmark::cli {

// "no such file", "is a folder, not a model file", "cannot be opened:
// Permission denied", "is empty", "not a PLY file: it does not begin with
// 'ply'", or the damage that the loading's own pre-check finds; empty when
// the file may go to its reader. Every one of them makes extraction give -1.
std::string FileProblem(const std::string& utf8Path, ModelType type);

}  // namespace meshmark::cli
