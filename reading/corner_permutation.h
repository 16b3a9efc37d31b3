// Uniform permutations of polygons' corners: the same change made to every
// polygon's corner list, as a "flip normals" command or a mirroring export
// makes it. Reading a model under one reads the model such a copy was made
// from.
#pragma once

#include <array>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

enum class CornerPermutation {
    AsIs,
    Reversed,  // f a b c d becomes f d c b a
};

// "as is", "reversed".
const char* CornerPermutationName(CornerPermutation permutation);

// A copy of `mesh` sharing its points and other cells, whose polygons list
// their corners permuted; `mesh` itself is not changed.
vtkSmartPointer<vtkPolyData> PermutedCopy(vtkPolyData* mesh, CornerPermutation permutation);

// Whether every polygon has three corners or fewer: then a permutation keeps
// the set of first three corners, and with it the centroid grouping goes by.
bool OnlyTriangles(vtkPolyData* mesh);

// Where a triangle's corners go under `permutation`: entry k is the corner
// of the triangle as listed that the permuted triangle lists k-th.
std::array<int, 3> PermutedTriangleCorners(CornerPermutation permutation);

}  // namespace meshmark
