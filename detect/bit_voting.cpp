/*
 * Turns each group of polygons into one character by vote. CountGroupVotes assigns each listed
 * polygon to one group, measures its first three corners from the reference point and tallies
 * PolygonVote's answer; DecideGroup then reduces each tally to '0', '1' or 'X', and VoteGroupBits
 * strings these in group order. A null mesh or an out-of-range point id leaves the tallies at
 * zero, so every character comes out 'X'.
 */
#include "detect/bit_voting.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <vtkMath.h>
#include <vtkPolyData.h>

#include "common/constants.h"
#include "detect/polygon_corners.h"

namespace meshmark {

char PolygonVote(double d0, double d1, double d2) {
    const double dmin = std::min({d0, d1, d2});
    const double dmax = std::max({d0, d1, d2});
    // With distances 9, 4 and 10, a is 5 and b is 1, giving '1'; with 5, 4 and 10 they are 1 and
    // 5, giving '0'.
    const double a = std::fabs(d0 - dmin);
    const double b = std::fabs(d0 - dmax);
    return a > b ? '1' : '0';
}

char DecideGroup(const GroupVotes& votes) {
    const std::int32_t total = votes.zeroVotes + votes.oneVotes;
    // Returning here keeps the shares below from dividing zero by zero.
    if (total == 0) return 'X';
    const double zeroShare = static_cast<double>(votes.zeroVotes) / static_cast<double>(total);
    const double oneShare = static_cast<double>(votes.oneVotes) / static_cast<double>(total);
    if (zeroShare > kVoteShare) return '0';
    if (oneShare > kVoteShare) return '1';
    return 'X';
}

std::vector<GroupVotes> CountGroupVotes(vtkPolyData* mesh, const GroupTable& table,
                                        std::int64_t referencePointId, const VotingCorners& corners) {
    std::vector<GroupVotes> votes(table.size());
    if (mesh == nullptr || referencePointId < 0 || referencePointId >= mesh->GetNumberOfPoints()) {
        return votes;
    }
    double r[3];
    mesh->GetPoint(referencePointId, r);

    // Later groups overwrite earlier ones, so the highest group owns a polygon.
    std::unordered_map<std::int64_t, unsigned> polygonToGroup;
    for (std::size_t g = 0; g < table.size(); ++g) {
        for (const std::int64_t index : table[g]) polygonToGroup[index] = static_cast<unsigned>(g);
    }

    // Votes do not depend on the order of the polygons, so only the listed
    // ones are read, by index, instead of walking every polygon of the mesh.
    VisitPolygonCorners(mesh, [&](const auto& polygons) {
        for (const auto& [index, group] : polygonToGroup) {
            if (index < 0 || index >= polygons.Count()) continue;
            double p[3][3];
            if (!polygons.FirstThree(index, p)) continue;
            double d[3];
            for (int k = 0; k < 3; ++k) d[k] = vtkMath::Distance2BetweenPoints(p[k], r);
            GroupVotes& counts = votes[group];
            // For finite distances only corners[0] affects the vote: PolygonVote compares that
            // distance with the extremes of all three, so {1, 2, 0} lets the second listed corner
            // decide.
            ++(PolygonVote(d[corners[0]], d[corners[1]], d[corners[2]]) == '1' ? counts.oneVotes : counts.zeroVotes);
        }
    });
    return votes;
}

std::string VoteGroupBits(vtkPolyData* mesh, const GroupTable& table,
                          std::int64_t referencePointId) {
    const std::vector<GroupVotes> votes = CountGroupVotes(mesh, table, referencePointId);
    std::string coded(votes.size(), 'X');
    std::transform(votes.begin(), votes.end(), coded.begin(), DecideGroup);
    return coded;
}

}  // namespace meshmark
