/*
 * Checks how GroupFacesByDistance sorts a mesh's polygons by distance from a reference point and
 * deals them into 103 lists of up to 30 polygon indices. MeshOfTriangles builds meshes whose
 * distance order is known, and the tests walk the lists in sequence against it. Other tests use
 * small hand-made meshes for the points that count, missing polygons, bad reference ids and NaN
 * coordinates. Failure shows as an empty table, while a mesh without polygons still gives 103
 * empty lists.
 */
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "detect/face_grouping.h"
#include "test_meshes.h"

namespace {

using meshmark::GroupFacesByDistance;
using meshmark::GroupTable;
using meshmark::testing::Cell;
using meshmark::testing::MakeMesh;

// Point 0 at the origin is the reference point. Polygon i is a small triangle
// at distance rank[i] + 1 along x, so the polygon order differs from the
// distance order.
struct RankedMesh {
    vtkSmartPointer<vtkPolyData> mesh;
    std::vector<int> rank;
};

RankedMesh MeshOfTriangles(int count) {
    std::vector<int> rank(static_cast<std::size_t>(count));
    std::iota(rank.begin(), rank.end(), 0);
    // Swapping keeps the ranks a permutation of 0 to count - 1, so no two polygons tie, and the
    // result is the same in each run.
    for (std::size_t i = 0; i < rank.size(); ++i) std::swap(rank[i], rank[(i * 7919) % rank.size()]);
    std::vector<std::array<double, 3>> points{{0, 0, 0}};
    std::vector<Cell> triangles;
    for (int r : rank) {
        // Triangles lie 1 apart and reach only 0.1 sideways, so distances taken to their points
        // keep the order of the ranks.
        const double x = r + 1.0;
        const auto first = static_cast<vtkIdType>(points.size());
        points.push_back({x, 0, 0});
        points.push_back({x, 0.1, 0});
        points.push_back({x, 0, 0.1});
        triangles.push_back({first, first + 1, first + 2});
    }
    return {MakeMesh(points, triangles), rank};
}

std::string CaptureCerr(const std::function<void()>& run) {
    std::ostringstream captured;
    auto* previous = std::cerr.rdbuf(captured.rdbuf());
    run();
    // The old buffer must be back before `captured` goes out of scope, or std::cerr would write
    // into a dead object.
    std::cerr.rdbuf(previous);
    return captured.str();
}

TEST(FaceGrouping, DealsNearestPolygonsIntoRunsOfThirty) {
    struct Case {
        int polygons;
        std::vector<std::size_t> leadingSizes;  // then empty lists
    };
    // 100 is three full lists and one of 10. 3090 is 103 times 30 and fills the table exactly; of
    // 3200 polygons the farthest 110 are left out.
    const Case cases[] = {
        {60, {30, 30}},
        {100, {30, 30, 30, 10}},
        {3090, std::vector<std::size_t>(103, 30)},
        {3200, std::vector<std::size_t>(103, 30)},
    };
    for (const Case& c : cases) {
        const RankedMesh ranked = MeshOfTriangles(c.polygons);
        const GroupTable table = GroupFacesByDistance(ranked.mesh, 0);
        ASSERT_EQ(table.size(), 103u) << c.polygons;
        int position = 0;  // distance rank expected next
        for (std::size_t g = 0; g < table.size(); ++g) {
            const std::size_t expected = g < c.leadingSizes.size() ? c.leadingSizes[g] : 0;
            ASSERT_EQ(table[g].size(), expected) << c.polygons << " polygons, group " << g;
            for (const std::int64_t index : table[g]) {
                // `position` runs on across the lists, so this checks the order inside a list and
                // from one list to the next.
                EXPECT_EQ(ranked.rank[static_cast<std::size_t>(index)], position++);
            }
        }
        EXPECT_EQ(position, std::min(c.polygons, 3090));
    }
}

TEST(FaceGrouping, UsesTheFirstThreePointsOfAPolygonOnly) {
    auto groupOfQuadWithFourthPointAt = [](double far) {
        // Point 4 is the quad's fourth corner. If it counted, moving it to 500 would put the quad
        // behind the triangle at x = 2.
        auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {far, far, far}, {2, 0, 0}, {2, 1, 0}, {2, 0, 1}},
                             {{1, 2, 3, 4}, {5, 6, 7}});
        return GroupFacesByDistance(mesh, 0)[0];
    };
    EXPECT_EQ(groupOfQuadWithFourthPointAt(0.5), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(groupOfQuadWithFourthPointAt(500), (std::vector<std::int64_t>{0, 1}));
}

TEST(FaceGrouping, MeshWithoutPolygonsGivesEmptyListsNotFailure) {
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}, {{0, 1, 2}}, {{0}});
    const GroupTable table = GroupFacesByDistance(mesh, 0);
    ASSERT_EQ(table.size(), 103u);
    for (const auto& list : table) EXPECT_TRUE(list.empty());
}

TEST(FaceGrouping, ReferencePointOutsideTheMeshFails) {
    // The origin and five times three corners: ids 0 to 15 are valid, so 15 is the last good one
    // and 16 the first bad one.
    const RankedMesh ranked = MeshOfTriangles(5);  // 16 points
    struct Case {
        std::int64_t id;
        std::string message;
    };
    const Case cases[] = {
        {-1, "Invalid reference point ID: -1 (Valid range: 0-15)\n"},
        {16, "Invalid reference point ID: 16 (Valid range: 0-15)\n"},
        {15, ""},
    };
    for (const Case& c : cases) {
        GroupTable table;
        EXPECT_EQ(CaptureCerr([&] { table = GroupFacesByDistance(ranked.mesh, c.id); }), c.message);
        EXPECT_EQ(table.size(), c.message.empty() ? 103u : 0u) << c.id;
    }
    EXPECT_TRUE(GroupFacesByDistance(nullptr, 0).empty());
}

TEST(FaceGrouping, NotANumberSortsLastAndShortPolygonsAreSkipped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::array<double, 3>> points{{0, 0, 0}, {nan, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}};
    // Polygon 0 uses the NaN point 1, polygon 1 has just two points, and polygon 2 is finite.
    std::vector<Cell> polygons{{1, 2, 3}, {2, 3}, {2, 3, 4}};
    // Entry i becomes polygon 3 + i, so the finite ones, at even i, get odd indices. With polygon
    // 2 that makes 101 finite polygons; another 101 touch the NaN point.
    for (int i = 0; i < 200; ++i) polygons.push_back(i % 2 ? Cell{1, 3, 4} : Cell{2, 3, 4});
    const GroupTable table = GroupFacesByDistance(MakeMesh(points, polygons), 0);
    ASSERT_EQ(table.size(), 103u);
    std::set<std::int64_t> listed;
    for (const auto& list : table) listed.insert(list.begin(), list.end());
    EXPECT_EQ(listed.count(1), 0u);  // the two-point polygon
    EXPECT_EQ(listed.size(), 202u);
    // The 101 finite polygons come first.
    for (int k = 0; k < 101; ++k) {
        // Rank k lies in list k / 30 at place k % 30; k = 100 is table[3][10].
        const std::int64_t index = table[k / 30][k % 30];
        EXPECT_TRUE(index == 2 || index % 2 == 1) << index;
    }
}

}  // namespace
