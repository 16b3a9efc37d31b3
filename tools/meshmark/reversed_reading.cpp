#include "tools/meshmark/reversed_reading.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark::cli {

std::vector<GroupVotes> CountReversedGroupVotes(vtkPolyData* mesh, const GroupTable& table,
                                                std::int64_t referencePointId) {
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    polygons->DeepCopy(mesh->GetPolys());
    const vtkIdType count = polygons->GetNumberOfCells();
    for (const std::vector<std::int64_t>& group : table) {
        for (const std::int64_t index : group) {
            if (index >= 0 && index < count) polygons->ReverseCellAtId(index);
        }
    }
    auto reversed = vtkSmartPointer<vtkPolyData>::New();
    reversed->ShallowCopy(mesh);
    reversed->SetPolys(polygons);
    return CountGroupVotes(reversed, table, referencePointId);
}

}  // namespace meshmark::cli
