/*
 * Scans the connectivity of the four cell arrays through one functor, run on each array's own
 * storage type, and stops at the first bad id.
 */
#include "model/cell_ids.h"

#include <vtkCellArray.h>
#include <vtkDataArrayRange.h>
#include <vtkPolyData.h>

namespace meshmark {
namespace {

struct IdsBelow {
    template <typename CellState>
    bool operator()(CellState& state, vtkIdType pointCount) const {
        for (const auto id : vtk::DataArrayValueRange<1>(state.GetConnectivity())) {
            // With 3 points, id 2 passes while 3 and -1 fail.
            if (id < 0 || id >= pointCount) return false;
        }
        return true;
    }
};

}  // namespace

bool CellIdsInRange(vtkPolyData* mesh) {
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    for (vtkCellArray* cells : {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()}) {
        // A null array names no points, so it passes.
        if (cells != nullptr && !cells->Visit(IdsBelow{}, pointCount)) return false;
    }
    return true;
}

}  // namespace meshmark
