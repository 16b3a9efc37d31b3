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
    void GrowByTheRate();

    std::size_t expectedTriangles_;
    std::size_t triangles_ = 0;  // added so far
    ExactPointTable<float> table_;
    Growing<float> points_;  // the coordinates of the points, in order
    Growing<vtkTypeInt64> connectivity_;
    std::vector<std::uint64_t> hashes_;  // of the corners being added
    // Points seen lately, by the top bits of their hash (4096 of them).
    struct Recent {
        float xyz[3] = {0, 0, 0};
        std::uint32_t id = ExactPointTable<float>::kEmpty;
    };
    std::vector<Recent> recent_;
};

}  // namespace meshmark
