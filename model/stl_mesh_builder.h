// The mesh VTK's STL reader makes of its triangles with merging on and
// vtkExactMergePoints as its locator, built as the triangles come: each
// corner merged into the points in the order of the file, and a triangle
// with two corners on one point dropped, its points kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>

#include "model/growing_array.h"
#include "vtkExt/exact_point_table.h"

namespace meshmark {

// The triangles are merged a block at a time. On several threads, each part
// of a block finds its corners among the corners it saw lately and in the
// table of the blocks before (only read meanwhile); what neither knows, the
// points new to the file, is filed in order on one thread, so the ids are
// those of merging corner by corner. Beside the table, the points and the ids
// that the mesh is built of, a block holds its corners (36 bytes a triangle),
// their roots (12) and the corners that wait (16 each): some 13 MB at most.
// On one thread a block is merged corner by corner.
class StlMeshBuilder {
public:
    // Room for about `expectedTriangles`, a hint worked out from the file's
    // length and taken up to a bound (a sparse file can claim any length).
    explicit StlMeshBuilder(std::size_t expectedTriangles);

    // Adds `count` triangles, nine coordinates each, as the reader stores them.
    void AddTriangles(const float* corners, std::size_t count);

    // The mesh of the triangles added; called once.
    vtkSmartPointer<vtkPolyData> TakeMesh();

private:
    void MergeBlock();
    void MergeInOrder(const float* corners, std::size_t count);
    void FileInOrder(const float* corners, vtkTypeInt64* ids, std::size_t parts);
    void GrowByTheRate();

    std::size_t expectedTriangles_;
    std::size_t triangles_ = 0;  // merged so far
    ExactPointTable<float> table_;
    Growing<float> points_;  // the coordinates of the points, in order
    Growing<vtkTypeInt64> connectivity_;
    std::vector<float> block_;  // the corners of the triangles not merged yet
    // Per corner of the block, the earlier corner of its part that it equals
    // (its own index when none).
    std::vector<std::uint32_t> root_;
    // Points seen lately, by the top bits of their hash (4096 of them):
    // neighbouring facets share corners. Their ids on one thread, for the
    // whole file; on several, their corners, for each part of a block.
    static constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;
    struct Recent {
        float xyz[3] = {0, 0, 0};
        std::uint32_t index = kNoIndex;
    };
    std::vector<Recent> seenInOrder_;
    std::vector<Recent> recent_;
    std::vector<std::uint64_t> hashes_;  // of the corners merged in order
    // Per part, its corners not found before, and their hashes.
    struct Pending {
        std::size_t corner;
        std::uint64_t hash;
    };
    std::vector<std::vector<Pending>> pending_;
};

}  // namespace meshmark
