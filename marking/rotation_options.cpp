#include "marking/rotation_options.h"

#include <algorithm>
#include <cmath>

#include <vtkMath.h>
#include <vtkPolyData.h>

#include "common/constants.h"
#include "detect/bit_voting.h"
#include "detect/centroid_distance.h"
#include "detect/face_grouping.h"
#include "detect/polygon_corners.h"
#include "marking/corner_order.h"

namespace meshmark {
namespace {

constexpr std::size_t kGroupedFaces = static_cast<std::size_t>(kGroupCount) * kFacesPerGroup;
// Rotations 0 to kMaxRotations - 1 take their first three corners from these.
constexpr int kCornersRead = kMaxRotations + 2;

bool Nearer(double a, double b) { return NearerFace({0, a}, {0, b}); }

// The distance (and, when `votes` is given, the vote) of each allowed rotation
// of polygon `index`; how many were written, 0 for a polygon of fewer than
// three corners.
template <typename Corners>
int RotationsOf(const Corners& polygons, vtkIdType index, std::uint8_t allowed, const double r[3],
                double* distances, char* votes) {
    const vtkIdType size = polygons.Size(index);
    if (size < 3) return 0;
    const int read = static_cast<int>(std::min<vtkIdType>(size, kCornersRead));
    double p[kCornersRead][3];
    for (int k = 0; k < read; ++k) polygons.Corner(index, k, p[k]);
    double squares[kCornersRead];
    if (votes != nullptr) {
        for (int k = 0; k < read; ++k) squares[k] = vtkMath::Distance2BetweenPoints(p[k], r);
    }
    // A triangle's rotations all rank as it is listed.
    const double listed = size == 3 ? CentroidSquaredDistance(p[0], p[1], p[2], r) : 0.0;
    int count = 0;
    for (int s = 0; s < kMaxRotations; ++s) {
        if ((allowed >> s & 1u) == 0) continue;
        const int a = s, b = static_cast<int>((s + 1) % size), c = static_cast<int>((s + 2) % size);
        distances[count] = size == 3 ? listed : CentroidSquaredDistance(p[a], p[b], p[c], r);
        if (votes != nullptr) votes[count] = PolygonVote(squares[a], squares[b], squares[c]);
        ++count;
    }
    return count;
}

}  // namespace

PointOptions TabulateRotationOptions(vtkPolyData* mesh, const double reference[3],
                                     const std::vector<std::uint8_t>& allowed) {
    PointOptions table;
    VisitPolygonCorners(mesh, [&](const auto& polygons) {
        const vtkIdType count = polygons.Count();
        auto allowedOf = [&](vtkIdType index) { return AllowedRotationsOf(allowed, index, polygons.Size(index)); };
        // The nearest and farthest rotation of each polygon (NaN after every
        // number, as grouping orders them); absent ones are left out of the
        // selection.
        std::vector<double> nearest(static_cast<std::size_t>(count)), farthest;
        farthest.reserve(static_cast<std::size_t>(count));
        double d[kMaxRotations];
        for (vtkIdType index = 0; index < count; ++index) {
            const int n = RotationsOf(polygons, index, allowedOf(index), reference, d, nullptr);
            if (n == 0) continue;
            double lo = d[0], hi = d[0];
            for (int k = 1; k < n; ++k) {
                if (Nearer(d[k], lo)) lo = d[k];
                if (Nearer(hi, d[k])) hi = d[k];
            }
            nearest[static_cast<std::size_t>(index)] = lo;
            farthest.push_back(hi);
        }
        if (farthest.size() < kGroupedFaces) return;
        // Whatever the choice, kGroupedFaces polygons lie within `bound` (at
        // their farthest, they do), so a polygon whose every rotation lies
        // beyond it is never grouped.
        const auto kth = farthest.begin() + static_cast<std::ptrdiff_t>(kGroupedFaces - 1);
        std::nth_element(farthest.begin(), kth, farthest.end(), Nearer);
        const double bound = *kth;
        farthest = std::vector<double>();

        table.first.push_back(0);
        char v[kMaxRotations];
        for (vtkIdType index = 0; index < count; ++index) {
            if (polygons.Size(index) < 3 || Nearer(bound, nearest[static_cast<std::size_t>(index)])) continue;
            const int n = RotationsOf(polygons, index, allowedOf(index), reference, d, v);
            table.polygons.push_back(index);
            table.distances.insert(table.distances.end(), d, d + n);
            table.votes.insert(table.votes.end(), v, v + n);
            table.first.push_back(static_cast<std::uint32_t>(table.distances.size()));
            for (int k = 1; k < n && !table.moving; ++k) {
                table.moving = d[k] != d[0] && !(std::isnan(d[k]) && std::isnan(d[0]));
            }
        }
    });
    return table;
}

}  // namespace meshmark
