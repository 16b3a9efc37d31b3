// Where the real meshes that tests read lie: MESHMARK_MESH_DIR when set,
// otherwise the folder the build was configured with.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace meshmark::testing {

inline std::filesystem::path MeshFolder() {
    const char* folder = std::getenv("MESHMARK_MESH_DIR");
    return folder == nullptr ? MESHMARK_TEST_MESH_DIR : folder;
}

}  // namespace meshmark::testing
