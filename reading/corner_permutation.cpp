#include "reading/corner_permutation.h"

#include <algorithm>

#include <vtkCellArray.h>

namespace meshmark {

const char* CornerPermutationName(CornerPermutation permutation) {
    switch (permutation) {
        case CornerPermutation::AsIs: return "as is";
        case CornerPermutation::Reversed: return "reversed";
        case CornerPermutation::TurnedByOne: return "turned by one";
        case CornerPermutation::TurnedByTwo: return "turned by two";
    }
    return "";
}

vtkSmartPointer<vtkPolyData> MeshBeforePermutation(vtkPolyData* mesh, CornerPermutation permutation) {
    const int turn = permutation == CornerPermutation::TurnedByOne ? 1 : permutation == CornerPermutation::TurnedByTwo ? 2 : 0;
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    polygons->DeepCopy(mesh->GetPolys());
    // One pass over the copied arrays instead of a dispatched call per cell.
    polygons->Visit([permutation, turn](auto& state) {
        auto* offsets = state.GetOffsets()->GetPointer(0);
        auto* corners = state.GetConnectivity()->GetPointer(0);
        for (vtkIdType cell = 0; cell < state.GetNumberOfCells(); ++cell) {
            auto* begin = corners + offsets[cell];
            auto* end = corners + offsets[cell + 1];
            const auto size = end - begin;
            if (permutation == CornerPermutation::Reversed) {
                std::reverse(begin, end);
            } else if (turn > 0 && size > 0) {
                // A turn to the front is undone by the same turn to the back.
                std::rotate(begin, end - turn % size, end);
            }
        }
    });
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->ShallowCopy(mesh);
    copy->SetPolys(polygons);
    return copy;
}

bool OnlyTriangles(vtkPolyData* mesh) {
    bool only = true;
    mesh->GetPolys()->Visit([&only](auto& state) {
        const auto* offsets = state.GetOffsets()->GetPointer(0);
        for (vtkIdType cell = 0; cell < state.GetNumberOfCells() && only; ++cell) {
            only = offsets[cell + 1] - offsets[cell] <= 3;
        }
    });
    return only;
}

std::array<int, 3> TriangleCornersBeforePermutation(CornerPermutation permutation) {
    switch (permutation) {
        case CornerPermutation::AsIs: return {0, 1, 2};
        case CornerPermutation::Reversed: return {2, 1, 0};     // c b a was a b c
        case CornerPermutation::TurnedByOne: return {2, 0, 1};  // b c a was a b c
        case CornerPermutation::TurnedByTwo: return {1, 2, 0};  // c a b was a b c
    }
    return {0, 1, 2};
}

}  // namespace meshmark
