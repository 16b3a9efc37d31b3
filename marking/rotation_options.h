// What each rotation of a polygon makes of it around one point: the distance
// that ranks it for grouping (of the centroid of its first three corners) and
// its vote. A triangle's rotations keep its three corners, so they share the
// distance of its corner order as it is; each rotation of a polygon of more
// corners has first three corners of its own, and so a distance of its own.
#pragma once

#include <cstdint>
#include <vector>

class vtkPolyData;

namespace meshmark {

// Around one point, the polygons that some choice of rotations may bring
// among the kGroupCount * kFacesPerGroup nearest, each with its allowed
// rotations in increasing order of the corner that comes first.
struct PointOptions {
    std::vector<std::int64_t> polygons;  // per entry: the polygon index, ascending
    std::vector<std::uint32_t> first;    // entry e's options: [first[e], first[e + 1])
    std::vector<double> distances;       // per option
    std::vector<char> votes;             // per option: '0' or '1'
    bool moving = false;                 // whether some entry's options differ in distance

    std::size_t Entries() const { return polygons.size(); }
    int Options(std::size_t entry) const { return static_cast<int>(first[entry + 1] - first[entry]); }
};

// The table around `reference`: every polygon whose nearest allowed rotation
// is no farther than the kGroupCount * kFacesPerGroup-th smallest of the
// polygons' farthest ones; every other polygon lies beyond the groups whatever
// rotations are chosen. `allowed` as MarkRequest::allowedRotations. Empty
// (no entries) when the mesh has fewer polygons of three or more corners.
// Two passes over the polygons and a linear selection: O(P * kMaxRotations).
PointOptions TabulateRotationOptions(vtkPolyData* mesh, const double reference[3],
                                     const std::vector<std::uint8_t>& allowed);

}  // namespace meshmark
