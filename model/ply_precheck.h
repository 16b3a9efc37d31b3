// A complete, cheap pass over a PLY file before VTK's PLY reader sees it. That
// reader crashes or aborts the process on many damaged files (a cut-off body,
// header counts beyond the data, unknown types, face indices beyond the vertex
// count), so only files that pass are handed to it.
#pragma once

#include <string>

namespace meshmark {

bool PlyFileIsSafe(const std::string& utf8Path);

}  // namespace meshmark
