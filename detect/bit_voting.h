// Bit voting: one coded character per group, from the corner order of the
// group's polygons relative to the reference point.
#pragma once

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

// The votes of every group of `table`; a polygon listed in several groups
// votes in the highest-numbered one. Polygons with fewer than three points,
// and every polygon when the point id is outside the mesh, do not vote.
std::vector<GroupVotes> CountGroupVotes(vtkPolyData* mesh, const GroupTable& table,
                                        std::int64_t referencePointId);

// The CodedWatermark: one decided character per group of `table`.
std::string VoteGroupBits(vtkPolyData* mesh, const GroupTable& table,
                          std::int64_t referencePointId);

}  // namespace meshmark
