#include "model/stl_mesh_builder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>

#include "parallel/parts.h"

namespace meshmark {
namespace {

constexpr std::size_t kMaxExpectedTriangles = std::size_t(1) << 24;
// Large enough that starting the threads of a block is a small part of it.
constexpr std::size_t kBlockTriangles = std::size_t(1) << 17;
constexpr std::size_t kTrianglesPerPart = std::size_t(1) << 13;
// A block splits from three parts on: the split merge looks each new point
// up twice (in its part, then in order), so on two threads it lost to the
// merge in order (1M points: 82 ms against 63; 4M: 340 against 300).
constexpr std::size_t kFewestParts = 3;
constexpr int kRecentBits = 12;
constexpr vtkTypeInt64 kNotFound = -1;
// A look-up misses the processor's caches once the table outgrows them: the
// home slots of the corners a little ahead are loaded meanwhile.
constexpr std::size_t kAhead = 48;

}  // namespace

// A closed surface has about half as many points as triangles.
StlMeshBuilder::StlMeshBuilder(std::size_t expectedTriangles)
    : expectedTriangles_(std::min(expectedTriangles, kMaxExpectedTriangles)),
      table_(expectedTriangles_ / 2),
      seenInOrder_(std::size_t(1) << kRecentBits) {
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
    // A block that would not split is merged as it comes, without a copy.
    if (block_.empty() && parallel::PartCount(kBlockTriangles, kTrianglesPerPart) < kFewestParts) {
        MergeInOrder(corners, count);
        return;
    }
    while (count > 0) {
        const std::size_t room = kBlockTriangles - block_.size() / 9;
        const std::size_t taken = std::min(room, count);
        block_.insert(block_.end(), corners, corners + 9 * taken);
        corners += 9 * taken;
        count -= taken;
        if (block_.size() == 9 * kBlockTriangles) MergeBlock();
    }
}

// The corners that wait, in the order of the file: each found among the
// points filed before it or filed.
void StlMeshBuilder::FileInOrder(const float* corners, vtkTypeInt64* ids, std::size_t parts) {
    for (std::size_t part = 0; part < parts; ++part) {
        const std::vector<Pending>& waiting = pending_[part];
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            if (k + kAhead < waiting.size()) table_.Prefetch(waiting[k + kAhead].hash);
            const std::size_t c = waiting[k].corner;
            const float* p = corners + 3 * c;
            const auto next = static_cast<std::int64_t>(points_.Size() / 3);
            if (table_.Full()) {
                triangles_ += c / 3;  // for the rate, the triangles up to this one
                GrowByTheRate();
                triangles_ -= c / 3;
            }
            ids[c] = table_.FindOrFile(p, waiting[k].hash, next);
            if (ids[c] == next) {
                float* at = points_.Extend(3);
                if (at == nullptr) throw std::bad_alloc();
                std::copy(p, p + 3, at);
            }
        }
    }
}

// Merges the triangles in the order of the file on one thread: a corner
// equal to a point seen lately takes its id, any other is found or filed in
// the table, and a triangle on fewer than three points is dropped.
void StlMeshBuilder::MergeInOrder(const float* corners, std::size_t count) {
    const std::size_t cornerCount = 3 * count;
    hashes_.resize(cornerCount);
    for (std::size_t c = 0; c < cornerCount; ++c) hashes_[c] = table_.Hash(corners + 3 * c);
    // A point's first sight misses the processor's caches once the table
    // outgrows them, and in random facet order nearly every look-up does:
    // the home slots of the corners a little ahead are loaded meanwhile.
    constexpr std::size_t kAheadInOrder = 32;
    for (std::size_t t = 0; t < count; ++t) {
        vtkTypeInt64 ids[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t c = 3 * t + k;
            if (c + kAheadInOrder < cornerCount) table_.Prefetch(hashes_[c + kAheadInOrder]);
            const float* p = corners + 3 * c;
            // Neighbouring facets share corners, so most are points seen
            // lately; each was filed once, so the id found here is the table's.
            Recent& recent = seenInOrder_[hashes_[c] >> (64 - kRecentBits)];
            if (recent.xyz[0] == p[0] && recent.xyz[1] == p[1] && recent.xyz[2] == p[2] &&
                recent.index != kNoIndex) {
                ids[k] = recent.index;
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

void StlMeshBuilder::MergeBlock() {
    const std::size_t triangles = block_.size() / 9;
    if (triangles == 0) return;
    const float* corners = block_.data();
    const std::size_t parts = parallel::PartCount(triangles, kTrianglesPerPart);
    if (parts < kFewestParts) {
        MergeInOrder(corners, triangles);
        block_.clear();
        return;
    }
    const std::size_t start = connectivity_.Size();
    vtkTypeInt64* const ids = connectivity_.Extend(3 * triangles);
    if (ids == nullptr) throw std::bad_alloc();
    root_.resize(3 * triangles);

    // Each part: a corner equal to one it saw lately takes that one's root;
    // the others are looked up among the points of the blocks before (the
    // table is only read meanwhile), and those not there wait.
    if (pending_.size() < parts) pending_.resize(parts);
    if (recent_.size() < parts << kRecentBits) recent_.resize(parts << kRecentBits);
    parallel::RunParts(parts, triangles, [&](std::size_t part, std::size_t begin, std::size_t end) {
        Recent* const recent = recent_.data() + (part << kRecentBits);
        std::fill(recent, recent + (std::size_t(1) << kRecentBits), Recent{});
        // A vector of its own while it grows: the parts' vectors sit side by side.
        std::vector<Pending> waiting;
        waiting.swap(pending_[part]);
        waiting.clear();
        for (std::size_t c = 3 * begin; c < 3 * end; ++c) {
            const float* p = corners + 3 * c;
            const std::uint64_t hash = table_.Hash(p);
            Recent& seen = recent[hash >> (64 - kRecentBits)];
            if (seen.index != kNoIndex && seen.xyz[0] == p[0] && seen.xyz[1] == p[1] && seen.xyz[2] == p[2]) {
                root_[c] = root_[seen.index];
                continue;
            }
            root_[c] = static_cast<std::uint32_t>(c);
            seen = Recent{{p[0], p[1], p[2]}, static_cast<std::uint32_t>(c)};
            waiting.push_back(Pending{c, hash});
        }
        std::size_t stillWaiting = 0;
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            if (k + kAhead < waiting.size()) table_.Prefetch(waiting[k + kAhead].hash);
            const std::size_t c = waiting[k].corner;
            ids[c] = table_.Find(corners + 3 * c, waiting[k].hash);
            if (ids[c] == kNotFound) waiting[stillWaiting++] = waiting[k];
        }
        waiting.resize(stillWaiting);
        waiting.swap(pending_[part]);
    });

    FileInOrder(corners, ids, parts);

    // Each part: its corners' ids from their roots', its triangles with
    // three points moved up to its start; then the parts close up in order.
    std::vector<std::size_t> kept(parts);
    parallel::RunParts(parts, triangles, [&](std::size_t part, std::size_t begin, std::size_t end) {
        for (std::size_t c = 3 * begin; c < 3 * end; ++c) {
            if (root_[c] != c) ids[c] = ids[root_[c]];
        }
        vtkTypeInt64* out = ids + 3 * begin;
        for (std::size_t t = begin; t < end; ++t) {
            const vtkTypeInt64* in = ids + 3 * t;
            if (in[0] == in[1] || in[0] == in[2] || in[1] == in[2]) continue;
            std::memmove(out, in, 3 * sizeof *in);
            out += 3;
        }
        kept[part] = static_cast<std::size_t>(out - (ids + 3 * begin)) / 3;
    });
    std::size_t keptTriangles = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t begin = parallel::PartBegin(part, parts, triangles);
        if (begin != keptTriangles) std::memmove(ids + 3 * keptTriangles, ids + 3 * begin, 3 * kept[part] * sizeof *ids);
        keptTriangles += kept[part];
    }
    connectivity_.Resize(start + 3 * keptTriangles);
    triangles_ += triangles;
    block_.clear();
}

vtkSmartPointer<vtkPolyData> StlMeshBuilder::TakeMesh() {
    MergeBlock();
    table_.Reset(0);
    std::vector<float>().swap(block_);
    std::vector<std::uint64_t>().swap(hashes_);
    std::vector<std::uint32_t>().swap(root_);
    std::vector<std::vector<Pending>>().swap(pending_);
    std::vector<Recent>().swap(recent_);
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(points_.Release<vtkFloatArray>(3));
    const std::size_t triangles = connectivity_.Size() / 3;
    auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    offsets->SetNumberOfValues(static_cast<vtkIdType>(triangles) + 1);
    vtkTypeInt64* const offsetValues = offsets->GetPointer(0);
    parallel::ForEachPart(triangles + 1, kTrianglesPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) offsetValues[t] = static_cast<vtkTypeInt64>(3 * t);
    });

    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity_.Release<vtkTypeInt64Array>(1));
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->Squeeze();
    return mesh;
}

}  // namespace meshmark
