// The models the benchmark runs on: generated watermarked meshes, cached on
// disk, and the real meshes of the shared data folder where it is present.
#pragma once

#include <string>
#include <vector>

#include "model/model_type.h"

namespace meshmark::bench {

struct BenchModel {
    std::string name;  // as the table shows it
    std::string path;
    ModelType type;
    std::string ordinary = {};  // of a crafted model: the ordinary model of its size it is measured against
};

// Watermarked sample meshes of each point count in binary PLY, binary STL and
// OBJ, and in binary PLY and STL once more with their faces in a random order
// ("sample-1M-shuffled.ply"), made once into `cacheFolder` and reused after. Each is made in a
// child process, so the parent stays small.
std::vector<BenchModel> GeneratedModels(const std::vector<int>& pointCounts, const std::string& cacheFolder);

// The same, of quads (MakeQuadSampleMesh), in binary PLY and OBJ
// ("sample-quads-1M.ply"): STL holds no quads.
std::vector<BenchModel> GeneratedQuadModels(const std::vector<int>& pointCounts, const std::string& cacheFolder);

// The real meshes (gzipped ones unpacked into `cacheFolder`), except the
// deliberately broken ones; none when `meshFolder` is absent. Unless `all`,
// only the two largest files of each folder, which keeps a full run short.
std::vector<BenchModel> RealModels(const std::string& meshFolder, const std::string& cacheFolder, bool all);

// Crafted models, each beside the ordinary model of its size it is measured
// against (tests/hostile_meshes.h makes them): an all-NaN 201 x 201 grid (a
// NaN never merges; binary PLY and STL), the small flood of the unkeyed
// table's first 4096 slots (224 x 224 points, PLY and STL), and floods of
// the 50 MB class against the unkeyed hash, beside the 500k-point sample
// mesh as binary STL: that mesh with every point's home slot in the unkeyed
// table's first 4096, and the same as a soup of triangles in random order
// whose every corner is a point of its own (uncrafted, and crafted so too).
std::vector<BenchModel> HostileModels(const std::string& cacheFolder);

// Whether the file is a PLY whose header names a binary format.
bool IsBinaryPly(const std::string& path);

// The 96 bits that every generated model carries.
std::string GeneratedWatermark();

}  // namespace meshmark::bench
