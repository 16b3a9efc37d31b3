// Cleaning a read mesh: exactly equal points merged, unused points dropped,
// repeated corners removed and collapsed cells demoted, as vtkCleanPolyData
// does with its default settings and the exact-merge locator.
#pragma once

#include <vtkCleanPolyData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

// The mesh that CleanMeshWithVtk's filter outputs, the same points (values,
// float type and order), cells, arrays of cells and point and cell data, made
// directly: the points are merged in one pass in point order and the cells
// renumbered in a second one, so the cost no longer follows the order of the
// faces; the passes split over threads, and the mesh does not depend on how
// many. Inputs it does not cover (points neither float nor double, global
// point ids, more than 2^31 - 2 points or corners) go through the filter.
// Cells must name only points the mesh has.
//
// Distinct: no two of the points compare equal (as with points merged
// exactly while reading, as the STL readers merge theirs): there is nothing
// to merge, and the cleaning does not look for equal points.
enum class ReadPoints { MayRepeat, Distinct };
vtkSmartPointer<vtkPolyData> CleanMesh(vtkPolyData* read, ReadPoints points = ReadPoints::MayRepeat);

// The same mesh, the read one handed over: when nothing else holds it nor
// its polygons and the cleaning splits over threads, the cleaned polygons
// are written over the read ones and become the cleaned mesh's, so that the
// peak holds one set of the largest arrays, not two. The read mesh is not
// to be used after.
vtkSmartPointer<vtkPolyData> CleanMeshInPlace(vtkSmartPointer<vtkPolyData> read,
                                              ReadPoints points = ReadPoints::MayRepeat);

// vtkCleanPolyData with its default settings and the exact-merge locator,
// whose output the filter holds.
vtkSmartPointer<vtkCleanPolyData> CleanMeshWithVtk(vtkPolyData* read);

}  // namespace meshmark
