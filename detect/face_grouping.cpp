#include "detect/face_grouping.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "common/constants.h"

namespace meshmark {

// NaN distances (from NaN or infinite coordinates) sort after every number: a
// plain `<` over NaN is no strict weak order and would make the sort
// undefined. Equal distances stay in no particular order.
bool NearerFace(const FaceDistance& a, const FaceDistance& b) {
    if (std::isnan(a.squaredDistance)) return false;
    return std::isnan(b.squaredDistance) || a.squaredDistance < b.squaredDistance;
}

std::vector<FaceDistance> MeasureFaceDistances(vtkPolyData* mesh, const double reference[3]) {
    std::vector<FaceDistance> faces;
    if (const vtkIdType cellCount = mesh->GetNumberOfCells(); cellCount != 0) {
        faces.reserve(static_cast<std::size_t>(cellCount));
    }
    auto polygons = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polygons->GoToFirstCell(); !polygons->IsDoneWithTraversal(); polygons->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        polygons->GetCurrentCell(size, ids);
        if (size < 3) continue;  // no centroid to take; a cleaned mesh has none
        double p[3][3];
        for (int k = 0; k < 3; ++k) mesh->GetPoint(ids[k], p[k]);
        double squares[3];
        for (int axis = 0; axis < 3; ++axis) {
            double centroid = 0.0;
            centroid += p[0][axis];
            centroid += p[1][axis];
            centroid += p[2][axis];
            centroid /= 3;
            const double delta = centroid - reference[axis];
            squares[axis] = delta * delta;
        }
        faces.push_back({polygons->GetCurrentCellId(), (squares[0] + squares[1]) + squares[2]});
    }
    return faces;
}

GroupTable GroupFacesByDistance(vtkPolyData* mesh, std::int64_t referencePointId) {
    if (mesh == nullptr) return {};
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    if (referencePointId < 0 || referencePointId >= pointCount) {
        std::cerr << "Invalid reference point ID: " << referencePointId
                  << " (Valid range: 0-" << pointCount - 1 << ")\n";
        return {};
    }
    double r[3];
    mesh->GetPoint(referencePointId, r);
    std::vector<FaceDistance> faces = MeasureFaceDistances(mesh, r);

    // Only the nearest groups' worth is used: select it, then sort just that.
    const std::size_t used = std::min(faces.size(), static_cast<std::size_t>(kGroupCount) * kFacesPerGroup);
    std::nth_element(faces.begin(), faces.begin() + static_cast<std::ptrdiff_t>(used), faces.end(), NearerFace);
    std::sort(faces.begin(), faces.begin() + static_cast<std::ptrdiff_t>(used), NearerFace);

    GroupTable table(kGroupCount);
    for (std::size_t g = 0, s = 0; g < table.size() && s < used; ++g) {
        const std::size_t e = std::min(s + kFacesPerGroup, used);
        table[g].reserve(e - s);
        for (; s < e; ++s) table[g].push_back(faces[s].polygonIndex);
    }
    return table;
}

}  // namespace meshmark
