// The mesh as extraction will see it after it has been written and read back.
// Marking that mesh, rather than the one in memory, keeps the mark intact
// through the file: the formats store 32-bit coordinates and polygons only.
#pragma once

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

struct WritableMesh {
    vtkSmartPointer<vtkPolyData> mesh;
    vtkIdType droppedCells = 0;  // vertex, line and strip cells left out
};

// A copy of `mesh` with float coordinates and its polygons (in their order,
// with their corner order), cleaned as extraction cleans. Point data is kept.
WritableMesh MakeWritable(vtkPolyData* mesh);

}  // namespace meshmark
