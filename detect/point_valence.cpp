/*
 * Counts how often each point is named as a corner by a mesh's vertex, line, polygon and strip
 * cells, reading the flat connectivity arrays without regard to where cells begin.
 */
#include "detect/point_valence.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

namespace meshmark {
namespace {

struct CountUses {
    // A template because vtkCellArray may store its ids as 32-bit or 64-bit values; they are
    // widened to vtkIdType before use.
    template <typename CellState>
    void operator()(CellState& state, std::vector<std::uint32_t>& counts) const {
        const auto pointCount = static_cast<vtkIdType>(counts.size());
        std::uint32_t* count = counts.data();
        const auto* ids = state.GetConnectivity()->GetPointer(0);
        const vtkIdType idCount = state.GetConnectivity()->GetNumberOfValues();
        // The counts of points some corners ahead, fetched early: in a mesh
        // whose faces come in random order each increment lands anywhere.
        constexpr vtkIdType kAhead = 32;
        for (vtkIdType i = 0; i < idCount; ++i) {
#if defined(__GNUC__)
            if (i + kAhead < idCount) {
                const auto ahead = static_cast<vtkIdType>(ids[i + kAhead]);
                // The range is checked even for a prefetch, since forming a pointer far outside
                // the array is undefined.
                if (ahead >= 0 && ahead < pointCount) __builtin_prefetch(count + ahead, 1);
            }
#endif
            const auto point = static_cast<vtkIdType>(ids[i]);
            // Ids outside the mesh are not counted, while a point repeated within one cell counts
            // each time.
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
