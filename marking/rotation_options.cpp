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

constexpr auto Nearer = NearerDistance;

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
        // Whatever the choice, kGroupedFaces polygons lie within the
        // kGroupedFaces-th smallest of the polygons' farthest rotations (at
        // their farthest, they do), so a polygon whose nearest rotation lies
        // beyond that bound is never grouped. The bound is found in one pass,
        // as grouping finds its nearest faces: the candidates are kept until
        // they fill a buffer, whose bound then drops every candidate beyond
        // it; a polygon dropped then lies beyond every later bound, since the
        // bound only falls. The buffer grows when a wide band of polygons
        // straddles the bound: amortised O(P) for P polygons.
        struct Candidate {
            vtkIdType index;
            double nearest, farthest;
        };
        std::vector<Candidate> kept;
        std::vector<double> farthest;
        std::size_t limit = 2 * kGroupedFaces, present = 0;
        double bound = 0.0;
        bool bounded = false;
        auto tighten = [&] {
            farthest.clear();
            for (const Candidate& c : kept) farthest.push_back(c.farthest);
            const auto kth = farthest.begin() + static_cast<std::ptrdiff_t>(kGroupedFaces - 1);
            std::nth_element(farthest.begin(), kth, farthest.end(), Nearer);
            bound = *kth;
            bounded = true;
            auto beyond = [&](const Candidate& c) { return Nearer(bound, c.nearest); };
            kept.erase(std::remove_if(kept.begin(), kept.end(), beyond), kept.end());
            if (kept.size() > limit / 2) limit *= 2;
        };
        kept.reserve(limit);
        double d[kMaxRotations];
        for (vtkIdType index = 0; index < count; ++index) {
            const int n = RotationsOf(polygons, index, allowedOf(index), reference, d, nullptr);
            if (n == 0) continue;
            ++present;
            double lo = d[0], hi = d[0];
            for (int k = 1; k < n; ++k) {
                if (Nearer(d[k], lo)) lo = d[k];
                if (Nearer(hi, d[k])) hi = d[k];
            }
            if (bounded && Nearer(bound, lo)) continue;
            kept.push_back({index, lo, hi});
            if (kept.size() >= limit) tighten();
        }
        if (present < kGroupedFaces) return;
        tighten();

        table.first.push_back(0);
        char v[kMaxRotations];
        for (const Candidate& c : kept) {
            const int n = RotationsOf(polygons, c.index, allowedOf(c.index), reference, d, v);
            table.polygons.push_back(c.index);
            table.distances.insert(table.distances.end(), d, d + n);
            table.votes.insert(table.votes.end(), v, v + n);
            table.first.push_back(static_cast<std::uint32_t>(table.distances.size()));
            for (int k = 1; k < n && !table.moving; ++k) {
                table.moving = !SameDistance(d[k], d[0]);
            }
        }
    });
    return table;
}

}  // namespace meshmark
