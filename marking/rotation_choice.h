// Choosing one corner rotation per polygon so that every group, around every
// point it is embedded around, decides the character it should.
//
// A polygon grouped around several points casts one vote around each, and
// one rotation fixes all of them. Polygons at exactly equal distances on a
// group boundary may land in either group (extraction orders them by distance
// alone), so such a tie class counts as its worst case: the slots it fills in
// a group are taken by its members that vote against that group's character.
#pragma once

#include <string>
#include <vector>

namespace meshmark {

struct VoteGroup {
    char wanted = '0';  // '0', '1', or 'X' for a group that must decide nothing
};

// A run of equally distant polygons around one point that crosses a group
// boundary (or the end of the last group).
struct TieClass {
    struct Slots {
        int group;
        int count;  // how many of the group's votes come from the class
    };
    std::vector<Slots> slots;
};

struct PolygonVotes {
    struct Seen {
        int group = -1;     // the group it always votes in, or
        int tieClass = -1;  // the tie class it is a member of
        std::vector<char> votes;  // '0'/'1' for each rotation, around that point
    };
    std::vector<Seen> seen;  // one entry per point whose groups hold the polygon
};

struct RotationProblem {
    std::vector<VoteGroup> groups;
    std::vector<TieClass> tieClasses;
    std::vector<PolygonVotes> polygons;
};

struct RotationPlan {
    bool found = false;
    std::vector<int> rotation;    // per polygon of the problem
    std::vector<int> unreachable; // groups no rotation of their own polygons can satisfy
    std::vector<int> shortGroups; // groups still short when the search gave up
    int smallestMargin = 0;       // votes to spare in the tightest group, when found
    bool rebalanced = false;      // whether the first choice had to be repaired
};

// The '1' counts a group of `votes` votes may have and still decide `wanted`:
// the same strict share as extraction's decision. Empty (lo > hi) when none.
void AcceptedOnes(char wanted, int votes, int& lo, int& hi);

// Starts from the rotation that satisfies most points of each polygon, then
// moves rotations between the groups that fall short and those with votes to
// spare. Deterministic: the same problem gives the same plan.
RotationPlan ChooseRotations(const RotationProblem& problem);

}  // namespace meshmark
