// Whether every cell of a mesh names only points it has. A reader given a
// damaged file can emit ids outside the point set, which later stages (VTK's
// cleaning among them) would read past.
#pragma once

class vtkPolyData;

namespace meshmark {

bool CellIdsInRange(vtkPolyData* mesh);

}  // namespace meshmark
