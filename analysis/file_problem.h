// What keeps a file from being read as a model, found before any reader sees
// it and said in the user's terms.
#pragma once

#include <istream>
#include <string>

#include "model/model_type.h"

namespace meshmark {

// "no such file", "is a folder, not a model file", "cannot be opened:
// Permission denied", "is empty", a format other than the name's (below);
// empty when the file may go to its reader.
std::string FileProblem(const std::string& utf8Path);

// When the file is of another format than its name says and the reader the
// name chooses will find no mesh in it: "is a PLY file (it begins with
// 'ply'), but its name ends in 'stl', …: rename it to end in .ply". Reads
// `file` from its start; empty otherwise.
std::string FormatMismatch(const std::string& utf8Path, std::istream& file, ModelType named);

// A reading's refusal (MeshRead::refusal) in words: "not a PLY file: it does
// not begin with 'ply'" as it is, "damaged: face 17 names vertex 99 of 3" for
// the rest; empty for none. Every one of these makes extraction give -1.
std::string FileDamage(const std::string& refusal);

}  // namespace meshmark
