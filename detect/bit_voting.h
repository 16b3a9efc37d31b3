// Bit voting: one coded character per group, from the corner order of the
// group's polygons relative to the reference point.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "detect/face_grouping.h"

class vtkPolyData;

namespace meshmark {

struct GroupVotes {
    std::int32_t zeroVotes = 0;
    std::int32_t oneVotes = 0;
};

// The vote of one polygon whose first three corners lie at squared distances
// d0, d1, d2 from the reference point: '1' when d0 is nearer the largest than
// the smallest of them, '0' otherwise (ties and NaN included).
char PolygonVote(double d0, double d1, double d2);

// '0' or '1' when that kind holds strictly more than kVoteShare of the votes,
// 'X' otherwise (no votes included).
char DecideGroup(const GroupVotes& votes);

// Which of a polygon's first three corners vote as its first, second and
// third: kListedCorners as the polygon lists them, another order as a copy
// of a triangle with its corners permuted would list them.
using VotingCorners = std::array<int, 3>;
constexpr VotingCorners kListedCorners = {0, 1, 2};

// The votes of every group of `table`; a polygon listed in several groups
// votes in the highest-numbered one. Polygons with fewer than three points,
// and every polygon when the point id is outside the mesh, do not vote.
std::vector<GroupVotes> CountGroupVotes(vtkPolyData* mesh, const GroupTable& table,
                                        std::int64_t referencePointId,
                                        const VotingCorners& corners = kListedCorners);

// The CodedWatermark: one decided character per group of `table`.
std::string VoteGroupBits(vtkPolyData* mesh, const GroupTable& table,
                          std::int64_t referencePointId);

}  // namespace meshmark
