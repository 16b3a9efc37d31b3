// Uniform permutations of polygons' corners: the same change made to every
// polygon's corner list, as a "flip normals" command, a mirroring export or a
// converter that starts each polygon at another corner makes it. Reading a
// model under one undoes it: it reads the model such a copy was made from.
#pragma once

#include <array>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

enum class CornerPermutation {
    AsIs,
    Reversed,     // f a b c d becomes f d c b a
    TurnedByOne,  // f a b c d becomes f b c d a
    TurnedByTwo,  // f a b c d becomes f c d a b
};

// Every permutation, AsIs first.
constexpr std::array<CornerPermutation, 4> kCornerPermutations = {
    CornerPermutation::AsIs, CornerPermutation::Reversed, CornerPermutation::TurnedByOne,
    CornerPermutation::TurnedByTwo};

// "as is", "reversed", "turned by one", "turned by two".
const char* CornerPermutationName(CornerPermutation permutation);

// The mesh that `permutation` made `mesh` from: a copy sharing its points and
// other cells whose polygons list their corners with the permutation undone;
// `mesh` itself is not changed.
vtkSmartPointer<vtkPolyData> MeshBeforePermutation(vtkPolyData* mesh, CornerPermutation permutation);

// Whether every polygon has three corners or fewer: then a permutation keeps
// the set of first three corners, and with it the centroid grouping goes by.
bool OnlyTriangles(vtkPolyData* mesh);

// Where the corners of a triangle were before `permutation`: entry k is the
// corner of the triangle as listed that it listed k-th before. A triangle's
// vote depends on its first corner alone, so Reversed and TurnedByOne, which
// both move the first corner to the end, read a triangle alike.
std::array<int, 3> TriangleCornersBeforePermutation(CornerPermutation permutation);

}  // namespace meshmark
