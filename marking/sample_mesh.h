// A synthetic triangle mesh to carry a watermark: a gently rippled grid whose
// centre point is the only one of the highest valence.
#pragma once

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

// Exactly `pointCount` points (at least 16), every one used by a triangle and
// none a duplicate of another, so cleaning keeps them all. The centre point
// has valence 8, every other point at most 7.
vtkSmartPointer<vtkPolyData> MakeSampleMesh(int pointCount);

}  // namespace meshmark
