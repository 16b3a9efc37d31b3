#include "detect/point_valence.h"

#include <algorithm>
#include <array>

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include "parallel/parts.h"

namespace meshmark {
namespace {

// Below this a part is not worth a thread start.
constexpr std::size_t kMinIdsPerPart = std::size_t(1) << 17;

// Calls count(id) for every id of [begin, end) of the cells' point ids that
// names a point of the mesh.
template <typename Count>
struct CountIds {
    template <typename CellState>
    void operator()(CellState& state, std::size_t part, std::size_t parts, vtkIdType pointCount, Count& count) const {
        const auto* ids = state.GetConnectivity()->GetPointer(0);
        const auto idCount = static_cast<std::size_t>(state.GetConnectivity()->GetNumberOfValues());
        const auto begin = static_cast<vtkIdType>(parallel::PartBegin(part, parts, idCount));
        const auto end = static_cast<vtkIdType>(parallel::PartBegin(part + 1, parts, idCount));
        // The counts of points some corners ahead, fetched early: in a mesh
        // whose faces come in random order each increment lands anywhere.
        constexpr vtkIdType kAhead = 32;
        for (vtkIdType i = begin; i < end; ++i) {
#if defined(__GNUC__)
            if (i + kAhead < end) {
                const auto ahead = static_cast<vtkIdType>(ids[i + kAhead]);
                if (ahead >= 0 && ahead < pointCount) count.Prefetch(ahead);
            }
#endif
            const auto point = static_cast<vtkIdType>(ids[i]);
            if (point >= 0 && point < pointCount) count(point);
        }
    }
};

std::array<vtkCellArray*, 4> CellsOf(vtkPolyData* mesh) {
    return {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()};
}

template <typename Count>
void CountPart(vtkPolyData* mesh, std::size_t part, std::size_t parts, Count& count) {
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    for (vtkCellArray* cells : CellsOf(mesh)) {
        if (cells != nullptr) cells->Visit(CountIds<Count>{}, part, parts, pointCount, count);
    }
}

struct SharedCounts {
    std::uint32_t* counts;
    void operator()(vtkIdType point) const { ++counts[point]; }
    void Prefetch(vtkIdType point) const {
#if defined(__GNUC__)
        __builtin_prefetch(counts + point, 1);
#endif
    }
};

// One part's counts, a byte per point: a quarter of the memory a full count
// takes, and so more of them in the caches. A byte that wraps leaves the
// point's id behind, worth 256 uses.
struct PartCounts {
    std::vector<std::uint8_t> counts;
    std::vector<vtkIdType> wrapped;
    void operator()(vtkIdType point) {
        if (++counts[static_cast<std::size_t>(point)] == 0) wrapped.push_back(point);
    }
    void Prefetch(vtkIdType point) const {
#if defined(__GNUC__)
        __builtin_prefetch(counts.data() + point, 1);
#endif
    }
};

}  // namespace

// Parts split every kind of cell; each counts into its own bytes, and the
// bytes are summed over point ranges. Sums do not depend on the order of the
// uses, so the counts are those of one pass whatever the number of threads.
std::vector<std::uint32_t> CountPointUses(vtkPolyData* mesh) {
    const auto pointCount = static_cast<std::size_t>(mesh->GetNumberOfPoints());
    std::vector<std::uint32_t> counts(pointCount, 0);
    std::size_t idCount = 0;
    for (vtkCellArray* cells : CellsOf(mesh)) {
        if (cells != nullptr) idCount += static_cast<std::size_t>(cells->GetNumberOfConnectivityIds());
    }
    // Each part clears and sums a byte per point: it must count at least
    // as many uses as the mesh has points to gain from it, which also keeps
    // the bytes of all parts within the number of point ids in the cells.
    const std::size_t parts = parallel::PartCount(idCount, std::max(kMinIdsPerPart, pointCount));
    if (parts == 1) {
        SharedCounts shared{counts.data()};
        CountPart(mesh, 0, 1, shared);
        return counts;
    }
    std::vector<PartCounts> partCounts(parts);
    parallel::RunParts(parts, idCount, [&](std::size_t part, std::size_t, std::size_t) {
        partCounts[part].counts.resize(pointCount, 0);
        CountPart(mesh, part, parts, partCounts[part]);
    });
    parallel::RunParts(parts, pointCount, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (const PartCounts& part : partCounts) {
            const std::uint8_t* bytes = part.counts.data();
            for (std::size_t id = begin; id < end; ++id) counts[id] += bytes[id];
        }
    });
    for (const PartCounts& part : partCounts) {
        for (const vtkIdType point : part.wrapped) counts[static_cast<std::size_t>(point)] += 256;
    }
    return counts;
}

}  // namespace meshmark
