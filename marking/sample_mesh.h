// Synthetic meshes to carry a watermark: gently rippled grids whose centre
// point is the only one of the highest valence, of triangles or of quads.
#pragma once

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

// Exactly `pointCount` points (at least 16), every one used by a triangle and
// none a duplicate of another, so cleaning keeps them all. The centre point
// has valence 8, every other point at most 7.
vtkSmartPointer<vtkPolyData> MakeSampleMesh(int pointCount);

// The same grid of quads, but for the four around the centre point, each split
// in two through it: the centre has valence 8, every other point at most 5.
// A partial row on top is left without faces (and so the cleaning drops it).
vtkSmartPointer<vtkPolyData> MakeQuadSampleMesh(int pointCount);

}  // namespace meshmark
