// Choosing rotations when turning a polygon moves it. Each rotation of a
// polygon of more than three corners has first three corners of its own, so a
// centroid, a distance and a vote of its own: choosing one can move the
// polygon across others in distance order and shift which group it and its
// neighbours fall into. The groups are re-ranked after every choice.
//
// First, around each point in turn, the slots are filled ring by ring
// outward: each slot takes the nearest rotation still possible that votes as
// its group wants, where possible is what keeps every polygon not yet placed
// able to come after it. Polygons placed around a point keep their rotation
// for the later points, and those beyond its groups keep a rotation beyond
// them. Then a local search turns single polygons for the groups that fall
// short, with every point's order kept exact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "marking/rotation_options.h"

namespace meshmark {

struct MovingPlan {
    bool found = false;
    std::vector<std::int64_t> polygons;  // every polygon of the tables, ascending
    std::vector<int> options;            // per polygon: the option chosen, an index into its allowed rotations
    std::vector<int> shortGroups;        // point * kGroupCount + group, for those short when the search gave up
    std::vector<int> hopelessPoints;     // points whose polygons cannot give the votes their groups need
    int smallestMargin = 0;              // votes to spare in the tightest group, when found
    bool searched = false;               // whether the first choice had to be repaired
    std::size_t sharedPolygons = 0;      // polygons grouped around more than one point, as chosen
    std::size_t fixedPolygons = 0;       // grouped polygons with one allowed rotation
};

// `coded`: the kGroupCount characters the groups around every point must
// decide ('X': neither). `points`: the table around each point, as
// TabulateRotationOptions makes it: at least kGroupCount * kFacesPerGroup
// entries (a point with fewer is hopeless), each with at least one option,
// and a polygon in several tables has the same allowed rotations in each.
// Runs of equal distances across a group boundary count as their worst case,
// as in ChooseRotations. Deterministic; bounded as moving_rotations.cpp says.
MovingPlan ChooseMovingRotations(const std::string& coded, const std::vector<PointOptions>& points);

}  // namespace meshmark
