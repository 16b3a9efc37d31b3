#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "detect/bit_voting.h"
#include "test_meshes.h"

namespace {

using meshmark::DecideGroup;
using meshmark::GroupVotes;
using meshmark::PolygonVote;
using meshmark::VoteGroupBits;
using meshmark::testing::MakeMesh;

TEST(BitVoting, PolygonVoteComparesTheFirstCornerWithTheExtremes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double d0, d1, d2;
        char vote;
    };
    const Case cases[] = {
        {4, 4, 4, '0'},    // all equal
        {1, 4, 9, '0'},    // first is nearest
        {9, 1, 4, '1'},    // first is farthest
        {6, 1, 9, '1'},    // nearer the farthest
        {5, 1, 9, '0'},    // exactly half way
        {4, 1, 9, '0'},    // nearer the nearest
        {nan, 1, 9, '0'},  // not a number never votes '1'
    };
    for (const Case& c : cases) EXPECT_EQ(PolygonVote(c.d0, c.d1, c.d2), c.vote) << c.d0 << " " << c.d1 << " " << c.d2;
}

TEST(BitVoting, GroupNeedsStrictlyMoreThanSixTenths) {
    struct Case {
        int zeros, ones;
        char decision;
    };
    const Case cases[] = {
        {19, 11, '0'}, {11, 19, '1'}, {18, 12, 'X'}, {12, 18, 'X'}, {1, 0, '0'}, {0, 1, '1'},
        {3, 2, 'X'},   {2, 1, '0'},   {1, 2, '1'},   {12, 8, 'X'},  {0, 0, 'X'}, {15, 15, 'X'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideGroup(GroupVotes{c.zeros, c.ones}), c.decision) << c.zeros << "/" << c.ones;
    }
}

// Point 0 is the reference point; the others lie at squared distances 1, 4,
// 9, 16 and 100 from it.
vtkSmartPointer<vtkPolyData> VotingMesh() {
    return MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 0, 4}, {0, 0, 10}},
                    {
                        {1, 2, 3},     // 0: votes '0'
                        {3, 1, 2},     // 1: votes '1'
                        {3, 1, 2, 5},  // 2: '1' from its first three; all four would give '0'
                        {2, 3, 4},     // 3: votes '0'
                        {4, 1, 2},     // 4: votes '1'
                        {1, 4, 5},     // 5: votes '0'
                    });
}

TEST(BitVoting, OneCharacterPerGroupOfTheTable) {
    const auto mesh = VotingMesh();
    EXPECT_EQ(VoteGroupBits(mesh, {}, 0), "");
    EXPECT_EQ(VoteGroupBits(mesh, {{0}, {1}, {2}, {}, {3, 4, 5}, {77}}, 0), "011X0X");
}

TEST(BitVoting, HighestGroupOwnsADoublyListedPolygon) {
    const auto mesh = VotingMesh();
    // Polygon 1 (vote '1') is listed in groups 0 and 2: only group 2 counts it.
    const auto votes = meshmark::CountGroupVotes(mesh, {{0, 1}, {}, {1}}, 0);
    ASSERT_EQ(votes.size(), 3u);
    EXPECT_EQ(votes[0].zeroVotes, 1);
    EXPECT_EQ(votes[0].oneVotes, 0);
    EXPECT_EQ(votes[2].oneVotes, 1);
    EXPECT_EQ(VoteGroupBits(mesh, {{0, 1}, {}, {1}}, 0), "0X1");
}

TEST(BitVoting, UnusablePolygonsAndPointsGiveNoVotes) {
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{1, 2}, {3, 1, 2}});
    EXPECT_EQ(VoteGroupBits(mesh, {{0}, {1}}, 0), "X1");  // a two-point polygon does not vote
    EXPECT_EQ(VoteGroupBits(mesh, {{0}, {1}}, 4), "XX");  // no such reference point
    EXPECT_EQ(VoteGroupBits(mesh, {{0}, {1}}, -1), "XX");
}

}  // namespace
