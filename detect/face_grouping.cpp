#include "detect/face_grouping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include <vtkPolyData.h>

#include "common/constants.h"
#include "detect/centroid_distance.h"
#include "detect/nearest_faces.h"
#include "detect/polygon_corners.h"
#include "parallel/parts.h"

namespace meshmark {
namespace {

using Point = std::array<double, 3>;

constexpr std::size_t kWantedFaces = static_cast<std::size_t>(kGroupCount) * kFacesPerGroup;
// Below this a part is not worth its thread: a later part filters its faces
// twice, and on 200k faces two parts took 2.9 ms against 1.5 on one.
constexpr std::size_t kMinFacesPerPart = std::size_t(1) << 17;
// The faces a later part may hold back per reference point (give or take a
// block) before it leaves the rest of its range to the first part's filter:
// on a shuffled mesh a part keeps a few tens of thousands, while faces that
// come nearer and nearer would all be kept. It bounds the memory held back.
constexpr std::size_t kMaxCandidates = std::size_t(1) << 16;

// Calls offer(k, FaceDistance) for every polygon of three or more points in
// [begin, end), in polygon order for each reference point, with the squared
// distance of its centroid from references[k]. The corners are read once for
// all points, a block of polygons at a time: on a large mesh reading them is
// the cost, and a loop that only reads them keeps more reads in flight.
// Stops after a block in which an offer returned false; returns where it
// stopped.
template <typename Polygons, typename Offer>
vtkIdType MeasureRange(const Polygons& polygons, const std::vector<Point>& references, vtkIdType begin,
                       vtkIdType end, Offer&& offer) {
    constexpr vtkIdType kAhead = 8;
    constexpr vtkIdType kBlock = 64;
    double centroids[kBlock][3];
    vtkIdType indices[kBlock];
    for (vtkIdType blockBegin = begin; blockBegin < end; blockBegin += kBlock) {
        const vtkIdType blockEnd = std::min(end, blockBegin + kBlock);
        int measured = 0;
        for (vtkIdType index = blockBegin; index < blockEnd; ++index) {
            if (index + kAhead < end) polygons.Prefetch(index + kAhead);
            double p[3][3];
            if (!polygons.FirstThree(index, p)) continue;  // no centroid; a cleaned mesh has none
            Centroid(p[0], p[1], p[2], centroids[measured]);
            indices[measured++] = index;
        }
        bool room = true;
        for (std::size_t k = 0; k < references.size(); ++k) {
            for (int face = 0; face < measured; ++face) {
                room &= offer(k, FaceDistance{indices[face], SquaredDistanceFromCentroid(centroids[face], references[k].data())});
            }
        }
        if (!room) return blockEnd;
    }
    return end;
}

// One filter per reference point, each made in place: a copy would not keep
// the buffer its constructor reserves.
std::vector<NearestFaces> Filters(std::size_t count, std::size_t wanted) {
    std::vector<NearestFaces> filters;
    filters.reserve(count);
    for (std::size_t k = 0; k < count; ++k) filters.emplace_back(wanted);
    return filters;
}

// What a part after the first found, for the first part's filters to take in
// order: the faces that its own filters, each keeping twice the wanted faces,
// let through, up to `stop`. A face they turned away has 2 * kWantedFaces
// nearer or as near before it, so the grouping's filter would turn it away
// too (see NearestFaces).
struct LaterPart {
    std::vector<std::vector<FaceDistance>> candidates;  // per reference point
    vtkIdType stop = 0;
};

template <typename Polygons>
LaterPart FilterLaterPart(const Polygons& polygons, const std::vector<Point>& references, vtkIdType begin,
                          vtkIdType end) {
    LaterPart part;
    part.candidates.resize(references.size());
    std::vector<NearestFaces> filters = Filters(references.size(), 2 * kWantedFaces);
    part.stop = MeasureRange(polygons, references, begin, end, [&](std::size_t k, const FaceDistance& face) {
        if (filters[k].Offer(face)) part.candidates[k].push_back(face);
        return part.candidates[k].size() < kMaxCandidates;
    });
    return part;
}

// Offers a face measured from references[k] to filters[first + k].
struct OfferToFilters {
    std::vector<NearestFaces>& filters;
    std::size_t first;
    bool operator()(std::size_t k, const FaceDistance& face) const {
        filters[first + k].Offer(face);
        return true;
    }
};

// Offers every polygon to the filter of each reference point, as one pass in
// polygon order would. Parts after the first hand over only the faces that
// could still be taken in.
void OfferEveryPolygon(vtkPolyData* mesh, const std::vector<Point>& references, std::vector<NearestFaces>& nearest) {
    VisitPolygonCorners(mesh, [&](const auto& polygons) {
        const auto count = static_cast<std::size_t>(polygons.Count());
        std::vector<LaterPart> later(parallel::PartCount(count, kMinFacesPerPart));
        parallel::RunParts(later.size(), count, [&](std::size_t part, std::size_t begin, std::size_t end) {
            const auto from = static_cast<vtkIdType>(begin), to = static_cast<vtkIdType>(end);
            if (part == 0) {
                MeasureRange(polygons, references, from, to, OfferToFilters{nearest, 0});
            } else {
                later[part] = FilterLaterPart(polygons, references, from, to);
            }
        });
        if (later.size() == 1) return;
        // Each point's filter takes the later parts in order; the filters of
        // different points share nothing, so they run side by side.
        const std::size_t pointParts = parallel::PartCount(references.size(), 1);
        parallel::RunParts(pointParts, references.size(), [&](std::size_t, std::size_t first, std::size_t last) {
            for (std::size_t k = first; k < last; ++k) {
                const std::vector<Point> point{references[k]};
                for (std::size_t part = 1; part < later.size(); ++part) {
                    for (const FaceDistance& face : later[part].candidates[k]) nearest[k].Offer(face);
                    const auto end = static_cast<vtkIdType>(parallel::PartBegin(part + 1, later.size(), count));
                    MeasureRange(polygons, point, later[part].stop, end, OfferToFilters{nearest, k});
                }
            }
        });
    });
}

GroupTable DealIntoGroups(const std::vector<FaceDistance>& faces) {
    GroupTable table(kGroupCount);
    for (std::size_t g = 0, s = 0; g < table.size() && s < faces.size(); ++g) {
        const std::size_t e = std::min(s + kFacesPerGroup, faces.size());
        table[g].reserve(e - s);
        for (; s < e; ++s) table[g].push_back(faces[s].polygonIndex);
    }
    return table;
}

}  // namespace

// NaN distances come from NaN or infinite coordinates.
bool NearerFace(const FaceDistance& a, const FaceDistance& b) {
    return NearerDistance(a.squaredDistance, b.squaredDistance);
}

std::vector<FaceDistance> MeasureFaceDistances(vtkPolyData* mesh, const double reference[3]) {
    std::vector<FaceDistance> faces;
    faces.reserve(static_cast<std::size_t>(mesh->GetNumberOfPolys()));
    const std::vector<Point> references{{reference[0], reference[1], reference[2]}};
    VisitPolygonCorners(mesh, [&](const auto& polygons) {
        MeasureRange(polygons, references, 0, polygons.Count(), [&](std::size_t, const FaceDistance& face) {
            faces.push_back(face);
            return true;
        });
    });
    return faces;
}

std::vector<GroupTable> GroupFacesByDistance(vtkPolyData* mesh, const std::vector<std::int64_t>& referencePointIds) {
    std::vector<GroupTable> tables(referencePointIds.size());
    if (mesh == nullptr) return tables;
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    std::vector<Point> references;
    std::vector<std::size_t> tableOf;  // of each valid reference point
    for (std::size_t i = 0; i < referencePointIds.size(); ++i) {
        const std::int64_t id = referencePointIds[i];
        if (id < 0 || id >= pointCount) {
            std::cerr << "Invalid reference point ID: " << id << " (Valid range: 0-" << pointCount - 1 << ")\n";
            continue;
        }
        Point r;
        mesh->GetPoint(id, r.data());
        references.push_back(r);
        tableOf.push_back(i);
    }
    if (references.empty()) return tables;

    std::vector<NearestFaces> nearest = Filters(references.size(), kWantedFaces);
    OfferEveryPolygon(mesh, references, nearest);
    for (std::size_t k = 0; k < references.size(); ++k) tables[tableOf[k]] = DealIntoGroups(nearest[k].Sorted());
    return tables;
}

GroupTable GroupFacesByDistance(vtkPolyData* mesh, std::int64_t referencePointId) {
    if (mesh == nullptr) return {};
    return std::move(GroupFacesByDistance(mesh, std::vector<std::int64_t>{referencePointId}).front());
}

}  // namespace meshmark
