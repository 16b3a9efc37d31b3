// Checking a PLY file without reading it: the body walk of model/ply_walk.h
// with a sink that keeps nothing. It refuses what the reader
// (model/ply_reader.h) refuses and VTK's PLY reader cannot read without
// crashing or reading past its data: a header that reader does not parse as
// meant, a body that does not hold every item it takes, a face corner naming
// a vertex not read before the face.
#pragma once

#include <string>
#include <string_view>

namespace meshmark {

// True when the file at utf8Path passes. Files that cannot be opened give
// false as well. Reads the file once, front to back.
bool PlyFileIsSafe(const std::string& utf8Path);

// Why the file does not pass, in the file's terms ("face 17 names vertex 99
// of 3"); empty when it does.
std::string PlyFileProblem(const std::string& utf8Path);
// The same of a file's bytes.
std::string PlyBytesProblem(std::string_view bytes);

}  // namespace meshmark
