// Splitting polygons into triangles for a model that is to be marked as
// triangles: each polygon of more than three corners becomes the fan of
// triangles that share its first corner, (0 1 2), (0 2 3), ... Points, and
// the triangles and other cells, stay as they are.
#pragma once

#include <cstddef>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

struct Triangulation {
    vtkSmartPointer<vtkPolyData> mesh;
    std::size_t splitPolygons = 0;  // polygons of more than three corners
    std::size_t triangles = 0;      // the triangles they became
};

// A fan triangle that names a point twice (of a polygon that lists a point
// twice) is left out: cleaning would make a line of it.
Triangulation FanTriangulate(vtkPolyData* mesh);

// Whether the mesh has a polygon of more than three corners.
bool HasLargerPolygons(vtkPolyData* mesh);

}  // namespace meshmark
