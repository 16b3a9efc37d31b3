#include "detect/point_valence.h"

#include <vtkCellArray.h>
#include <vtkDataArrayRange.h>
#include <vtkPolyData.h>

namespace meshmark {
namespace {

struct CountUses {
    template <typename CellState>
    void operator()(CellState& state, std::vector<std::uint32_t>& counts) const {
        const auto pointCount = static_cast<vtkIdType>(counts.size());
        std::uint32_t* count = counts.data();
        for (const auto id : vtk::DataArrayValueRange<1>(state.GetConnectivity())) {
            const auto point = static_cast<vtkIdType>(id);
            if (point >= 0 && point < pointCount) ++count[point];
        }
    }
};

}  // namespace

std::vector<std::uint32_t> CountPointUses(vtkPolyData* mesh) {
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(mesh->GetNumberOfPoints()), 0);
    for (vtkCellArray* cells : {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()}) {
        if (cells != nullptr) cells->Visit(CountUses{}, counts);
    }
    return counts;
}

}  // namespace meshmark
