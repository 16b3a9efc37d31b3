#include "detect/face_grouping.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <vtkPolyData.h>

#include "common/constants.h"
#include "detect/centroid_distance.h"
#include "detect/polygon_corners.h"

namespace meshmark {
namespace {

// Calls offer(FaceDistance) for every polygon of three or more points, in
// polygon order, with the squared distance of its centroid from `r`.
template <typename Offer>
void ForEachFaceDistance(vtkPolyData* mesh, const double r[3], Offer&& offer) {
    VisitPolygonCorners(mesh, [&](const auto& polygons) {
        constexpr vtkIdType kAhead = 8;
        for (vtkIdType index = 0; index < polygons.Count(); ++index) {
            if (index + kAhead < polygons.Count()) polygons.Prefetch(index + kAhead);
            double p[3][3];
            if (!polygons.FirstThree(index, p)) continue;  // no centroid; a cleaned mesh has none
            offer(FaceDistance{index, CentroidSquaredDistance(p[0], p[1], p[2], r)});
        }
    });
}

// The `wanted` nearest of a stream of faces, in a buffer of twice that size
// instead of a list of every polygon: when the buffer fills, the nearest half
// is kept and its farthest face becomes the bound that later faces must beat.
// A face only as near as the bound may be dropped, since equal distances have
// no order.
class NearestFaces {
public:
    explicit NearestFaces(std::size_t wanted) : wanted_(wanted) { kept_.reserve(2 * wanted_); }

    void Offer(const FaceDistance& face) {
        if (bounded_ && !NearerFace(face, bound_)) return;
        kept_.push_back(face);
        if (kept_.size() == 2 * wanted_) KeepNearest();
    }

    // The nearest faces, nearest first.
    std::vector<FaceDistance>& Sorted() {
        if (kept_.size() > wanted_) KeepNearest();
        std::sort(kept_.begin(), kept_.end(), NearerFace);
        return kept_;
    }

private:
    void KeepNearest() {
        const auto last = kept_.begin() + static_cast<std::ptrdiff_t>(wanted_ - 1);
        std::nth_element(kept_.begin(), last, kept_.end(), NearerFace);
        kept_.resize(wanted_);
        bound_ = kept_.back();
        bounded_ = true;
    }

    std::size_t wanted_;
    std::vector<FaceDistance> kept_;
    FaceDistance bound_{};
    bool bounded_ = false;
};

}  // namespace

// NaN distances come from NaN or infinite coordinates.
bool NearerFace(const FaceDistance& a, const FaceDistance& b) {
    return NearerDistance(a.squaredDistance, b.squaredDistance);
}

std::vector<FaceDistance> MeasureFaceDistances(vtkPolyData* mesh, const double reference[3]) {
    std::vector<FaceDistance> faces;
    faces.reserve(static_cast<std::size_t>(mesh->GetNumberOfPolys()));
    ForEachFaceDistance(mesh, reference, [&](const FaceDistance& face) { faces.push_back(face); });
    return faces;
}

GroupTable GroupFacesByDistance(vtkPolyData* mesh, std::int64_t referencePointId) {
    if (mesh == nullptr) return {};
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    if (referencePointId < 0 || referencePointId >= pointCount) {
        std::cerr << "Invalid reference point ID: " << referencePointId
                  << " (Valid range: 0-" << pointCount - 1 << ")\n";
        return {};
    }
    double r[3];
    mesh->GetPoint(referencePointId, r);

    NearestFaces nearest(static_cast<std::size_t>(kGroupCount) * kFacesPerGroup);
    ForEachFaceDistance(mesh, r, [&](const FaceDistance& face) { nearest.Offer(face); });
    const std::vector<FaceDistance>& faces = nearest.Sorted();

    GroupTable table(kGroupCount);
    for (std::size_t g = 0, s = 0; g < table.size() && s < faces.size(); ++g) {
        const std::size_t e = std::min(s + kFacesPerGroup, faces.size());
        table[g].reserve(e - s);
        for (; s < e; ++s) table[g].push_back(faces[s].polygonIndex);
    }
    return table;
}

}  // namespace meshmark
