#include "model/ply_precheck.h"

namespace meshmark {

// TODO(ply): validate header, sizes and face indices.
bool PlyFileIsSafe(const std::string&) { return true; }

}  // namespace meshmark
