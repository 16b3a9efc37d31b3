// Direct access to the first three corners of a mesh's polygons, for the
// stages that read every polygon or pick a few by index. It reads the typed
// arrays behind the points and the polygon cells instead of going through a
// virtual call per point, and gives exactly the doubles that GetPoint gives.
#pragma once

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

namespace meshmark {
namespace detail {

template <typename Value>
struct ArrayPoints {
    const Value* xyz;
    void operator()(vtkIdType id, double p[3]) const {
        const Value* v = xyz + 3 * id;
        p[0] = static_cast<double>(v[0]);
        p[1] = static_cast<double>(v[1]);
        p[2] = static_cast<double>(v[2]);
    }
    void Prefetch(vtkIdType id) const {
#if defined(__GNUC__)
        __builtin_prefetch(xyz + 3 * id);
#else
        (void)id;
#endif
    }
};

struct GenericPoints {
    vtkPolyData* mesh;
    void operator()(vtkIdType id, double p[3]) const { mesh->GetPoint(id, p); }
    void Prefetch(vtkIdType) const {}
};

template <typename Fn>
void WithPointReader(vtkPolyData* mesh, Fn& fn) {
    vtkPoints* points = mesh->GetPoints();
    vtkDataArray* data = points == nullptr ? nullptr : points->GetData();
    if (auto* floats = vtkFloatArray::FastDownCast(data)) {
        fn(ArrayPoints<float>{floats->GetPointer(0)});
    } else if (auto* doubles = vtkDoubleArray::FastDownCast(data)) {
        fn(ArrayPoints<double>{doubles->GetPointer(0)});
    } else {
        fn(GenericPoints{mesh});
    }
}

}  // namespace detail

// The polygons of one mesh, by polygon index (their position among the
// mesh's polygons).
template <typename PointReader, typename Id>
class PolygonCorners {
public:
    PolygonCorners(PointReader points, const Id* offsets, const Id* connectivity, vtkIdType count)
        : points_(points), offsets_(offsets), connectivity_(connectivity), count_(count) {}

    vtkIdType Count() const { return count_; }

    // The coordinates of the polygon's first three points, in its own order;
    // false, with `p` untouched, for a polygon of fewer than three points.
    bool FirstThree(vtkIdType polygon, double p[3][3]) const {
        const Id begin = offsets_[polygon];
        if (offsets_[polygon + 1] - begin < 3) return false;
        const Id* ids = connectivity_ + begin;
        points_(static_cast<vtkIdType>(ids[0]), p[0]);
        points_(static_cast<vtkIdType>(ids[1]), p[1]);
        points_(static_cast<vtkIdType>(ids[2]), p[2]);
        return true;
    }

    // How many corners the polygon lists.
    vtkIdType Size(vtkIdType polygon) const {
        return static_cast<vtkIdType>(offsets_[polygon + 1] - offsets_[polygon]);
    }

    // The coordinates of the polygon's corner `corner`, 0 <= corner < Size.
    void Corner(vtkIdType polygon, vtkIdType corner, double p[3]) const {
        points_(static_cast<vtkIdType>(connectivity_[offsets_[polygon] + corner]), p);
    }

    // A hint that the polygon's first three points will be read soon: in a
    // mesh whose faces come in random order they lie anywhere in memory, and
    // announcing them some polygons ahead keeps the loads from queueing.
    void Prefetch(vtkIdType polygon) const {
        const Id begin = offsets_[polygon];
        if (offsets_[polygon + 1] - begin < 3) return;
        const Id* ids = connectivity_ + begin;
        for (int corner = 0; corner < 3; ++corner) points_.Prefetch(static_cast<vtkIdType>(ids[corner]));
    }

private:
    PointReader points_;
    const Id* offsets_;
    const Id* connectivity_;
    vtkIdType count_;
};

// Calls fn(corners) once with a PolygonCorners over the mesh's polygons.
template <typename Fn>
void VisitPolygonCorners(vtkPolyData* mesh, Fn&& fn) {
    auto withPoints = [&](auto points) {
        mesh->GetPolys()->Visit([&](auto& state) {
            using Id = typename std::decay_t<decltype(state)>::ValueType;
            const PolygonCorners<decltype(points), Id> corners(
                points, state.GetOffsets()->GetPointer(0), state.GetConnectivity()->GetPointer(0),
                state.GetNumberOfCells());
            fn(corners);
        });
    };
    detail::WithPointReader(mesh, withPoints);
}

}  // namespace meshmark
