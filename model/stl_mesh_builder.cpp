#include "model/stl_mesh_builder.h"

#include <algorithm>
#include <new>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>

namespace meshmark {
namespace {

constexpr std::size_t kMaxExpectedTriangles = std::size_t(1) << 24;
constexpr int kRecentBits = 12;

}  // namespace

// A closed surface has about half as many points as triangles.
StlMeshBuilder::StlMeshBuilder(std::size_t expectedTriangles)
    : expectedTriangles_(std::min(expectedTriangles, kMaxExpectedTriangles)),
      table_(expectedTriangles_ / 2),
      recent_(std::size_t(1) << kRecentBits) {
    points_.Reserve(expectedTriangles_ / 2 * 3);
    connectivity_.Reserve(expectedTriangles_ * 3);
}

// The table was made for a closed surface, half a point a triangle. A file
// with more points (separate triangles have six times as many) fills it
// before its end: the table then grows to what the triangles so far promise
// for the whole file, at most three points a triangle of the file's length,
// instead of doubling time after time.
void StlMeshBuilder::GrowByTheRate() {
    const std::size_t points = points_.Size() / 3;
    if (triangles_ == 0 || triangles_ >= expectedTriangles_) return;
    const double perTriangle = std::min(3.0, static_cast<double>(points) / static_cast<double>(triangles_));
    const auto expectedPoints = static_cast<std::size_t>(perTriangle * static_cast<double>(expectedTriangles_));
    if (expectedPoints <= 2 * points) return;  // doubling does as well
    table_.Reserve(expectedPoints);
    points_.Reserve(3 * expectedPoints);
}

void StlMeshBuilder::AddTriangles(const float* corners, std::size_t count) {
    const std::size_t cornerCount = 3 * count;
    hashes_.resize(cornerCount);
    for (std::size_t c = 0; c < cornerCount; ++c) hashes_[c] = table_.Hash(corners + 3 * c);
    // A point's first sight misses the processor's caches once the table
    // outgrows them, and in random facet order nearly every look-up does:
    // the home slots of the corners a little ahead are loaded meanwhile.
    constexpr std::size_t kAhead = 32;
    for (std::size_t t = 0; t < count; ++t) {
        vtkTypeInt64 ids[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t c = 3 * t + k;
            if (c + kAhead < cornerCount) table_.Prefetch(hashes_[c + kAhead]);
            const float* p = corners + 3 * c;
            // Neighbouring facets share corners, so most are points seen
            // lately; each was filed once, so the id found here is the table's.
            Recent& recent = recent_[hashes_[c] >> (64 - kRecentBits)];
            if (recent.xyz[0] == p[0] && recent.xyz[1] == p[1] && recent.xyz[2] == p[2] &&
                recent.id != ExactPointTable<float>::kEmpty) {
                ids[k] = recent.id;
                continue;
            }
            const auto next = static_cast<std::int64_t>(points_.Size() / 3);
            if (table_.Full()) GrowByTheRate();
            ids[k] = table_.FindOrFile(p, hashes_[c], next);
            if (ids[k] == next) {
                float* at = points_.Extend(3);
                if (at == nullptr) throw std::bad_alloc();
                std::copy(p, p + 3, at);
            }
            if (ids[k] < ExactPointTable<float>::kEmpty)
                recent = Recent{{p[0], p[1], p[2]}, static_cast<std::uint32_t>(ids[k])};
        }
        ++triangles_;
        if (ids[0] == ids[1] || ids[0] == ids[2] || ids[1] == ids[2]) continue;
        vtkTypeInt64* at = connectivity_.Extend(3);
        if (at == nullptr) throw std::bad_alloc();
        std::copy(ids, ids + 3, at);
    }
}

vtkSmartPointer<vtkPolyData> StlMeshBuilder::TakeMesh() {
    table_.Reset(0);
    std::vector<std::uint64_t>().swap(hashes_);
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(points_.Release<vtkFloatArray>(3));
    const std::size_t triangles = connectivity_.Size() / 3;
    auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    offsets->SetNumberOfValues(static_cast<vtkIdType>(triangles) + 1);
    vtkTypeInt64* const offsetValues = offsets->GetPointer(0);
    for (std::size_t t = 0; t <= triangles; ++t) offsetValues[t] = static_cast<vtkTypeInt64>(3 * t);

    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity_.Release<vtkTypeInt64Array>(1));
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->Squeeze();
    return mesh;
}

}  // namespace meshmark
