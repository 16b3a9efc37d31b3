#include "marking/writable_mesh.h"

#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include "model/load_model.h"

namespace meshmark {

WritableMesh MakeWritable(vtkPolyData* mesh) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    points->SetNumberOfPoints(pointCount);
    for (vtkIdType id = 0; id < pointCount; ++id) points->SetPoint(id, mesh->GetPoint(id));
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    polygons->DeepCopy(mesh->GetPolys());

    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->SetPoints(points);
    copy->SetPolys(polygons);
    copy->GetPointData()->ShallowCopy(mesh->GetPointData());

    // Rounding to float can merge points, and the left-out cells can leave
    // points unused: clean again so the copy is what a reader and the
    // cleaning of extraction will make of the file.
    WritableMesh writable;
    writable.droppedCells = mesh->GetNumberOfVerts() + mesh->GetNumberOfLines() + mesh->GetNumberOfStrips();
    writable.mesh = vtkSmartPointer<vtkPolyData>::New();
    writable.mesh->ShallowCopy(CleanMesh(copy));
    return writable;
}

}  // namespace meshmark
