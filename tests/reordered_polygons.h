// Meshes with their polygons reordered, to hold a pass's answer to the one
// of the polygons in their first order.
#pragma once

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace meshmark::testing {

// The mesh with its polygons in the order `order` gives (polygon order[k]
// becomes polygon k), each keeping its corners; points and other cells shared.
inline vtkSmartPointer<vtkPolyData> ReorderedPolygons(vtkPolyData* mesh, const std::vector<vtkIdType>& order) {
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (const vtkIdType polygon : order) {
        mesh->GetPolys()->GetCellAtId(polygon, ids);
        polygons->InsertNextCell(ids);
    }
    auto reordered = vtkSmartPointer<vtkPolyData>::New();
    reordered->ShallowCopy(mesh);
    reordered->SetPolys(polygons);
    return reordered;
}

// The mesh with its polygons in a fixed random order.
inline vtkSmartPointer<vtkPolyData> ShuffledPolygons(vtkPolyData* mesh) {
    std::vector<vtkIdType> order(static_cast<std::size_t>(mesh->GetNumberOfPolys()));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(20270103));
    return ReorderedPolygons(mesh, order);
}

}  // namespace meshmark::testing
