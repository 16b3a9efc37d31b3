// Reading an STL model from one opening of the file, with exactly the mesh
// of VTK's STL reader with point merging by vtkExactMergePoints: the first
// bytes decide between ASCII and binary as that reader decides, and the
// reader they choose reads the same opening from its start. Neither copies
// the file's records, and neither reserves by the header's count.
#pragma once

#include <string>

#include "model/read_mesh.h"
#include "platform/opened_file.h"

namespace meshmark {

// The mesh of the opened file; `name` only for messages. An ASCII file is
// read line by line as that reader reads it; a damaged one gives no mesh, as
// it gives none. A binary file is read by every whole 50-byte record after
// the 84-byte header, whatever the header's count says; bytes after the last
// whole record are ignored. `readBy` is set unless the file could not be
// read from its start again.
MeshRead ReadStl(platform::OpenedFile& file, const std::string& name);

}  // namespace meshmark
