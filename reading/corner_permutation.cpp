#include "reading/corner_permutation.h"

#include <algorithm>

#include <vtkCellArray.h>

namespace meshmark {

const char* CornerPermutationName(CornerPermutation permutation) {
    switch (permutation) {
        case CornerPermutation::AsIs: return "as is";
        case CornerPermutation::Reversed: return "reversed";
    }
    return "";
}

vtkSmartPointer<vtkPolyData> PermutedCopy(vtkPolyData* mesh, CornerPermutation permutation) {
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    polygons->DeepCopy(mesh->GetPolys());
    // One pass over the copied arrays instead of a dispatched call per cell.
    polygons->Visit([permutation](auto& state) {
        auto* offsets = state.GetOffsets()->GetPointer(0);
        auto* corners = state.GetConnectivity()->GetPointer(0);
        for (vtkIdType cell = 0; cell < state.GetNumberOfCells(); ++cell) {
            auto* begin = corners + offsets[cell];
            auto* end = corners + offsets[cell + 1];
            if (permutation == CornerPermutation::Reversed) std::reverse(begin, end);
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

std::array<int, 3> PermutedTriangleCorners(CornerPermutation permutation) {
    switch (permutation) {
        case CornerPermutation::AsIs: return {0, 1, 2};
        case CornerPermutation::Reversed: return {2, 1, 0};
    }
    return {0, 1, 2};
}

}  // namespace meshmark
