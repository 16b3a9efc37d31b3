// The files an OBJ model names beside itself: its material libraries
// (`mtllib`) and the textures they name. Marking copies an OBJ byte for byte
// but for corner order, so its `mtllib` lines still name files relative to
// the model; written into another folder it needs them there too.
#pragma once

#include <string>
#include <vector>

namespace meshmark::cli {

struct MaterialCopies {
    std::vector<std::string> copied;    // relative paths, as the model and its materials name them
    std::vector<std::string> warnings;  // what could not be copied, or was left as it was, and why
};

// Copies what `input`'s mtllib lines name, and the textures those material
// files name, from beside `input` to the same relative places beside
// `output`. Nothing happens when both lie in one folder. Absolute paths need
// no copy; a relative path that climbs out of `input`'s folder is not
// followed; a file already there is left alone unless it differs and `force`
// is given. A missing file is a warning, as is every failure to copy.
MaterialCopies CopyObjMaterials(const std::string& input, const std::string& output, bool force);

}  // namespace meshmark::cli
