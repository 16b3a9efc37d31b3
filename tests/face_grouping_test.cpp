#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "detect/face_grouping.h"
#include "detect/nearest_faces.h"
#include "reordered_polygons.h"
#include "thread_counts.h"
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

// The nearest polygons are picked from a stream, not from a sorted list of all
// of them; on many polygons, far ones first, with ties at every distance and
// some NaN, the groups must hold the same distances as a full sort deals out.
TEST(FaceGrouping, SameDistancesAsSortingEveryPolygon) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int count = 40000;
    std::vector<std::array<double, 3>> points{{0, 0, 0}};
    std::vector<Cell> triangles;
    std::vector<double> distances;  // of each polygon's centroid, as the grouping takes it
    for (int i = 0; i < count; ++i) {
        // Falling distances with a scatter, about 13 polygons per distance.
        const double x = i % 97 == 0 ? nan : 1.0 + (count - i + (i * 7919) % 1000) / 13;
        const auto first = static_cast<vtkIdType>(points.size());
        points.push_back({x, 0, 0});
        points.push_back({x, 3, 0});
        points.push_back({x, 0, 3});
        triangles.push_back({first, first + 1, first + 2});
        distances.push_back(std::isnan(x) ? nan : x * x + 1.0 + 1.0);
    }
    std::vector<double> sorted = distances;
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); });

    const GroupTable table = GroupFacesByDistance(MakeMesh(points, triangles), 0);
    ASSERT_EQ(table.size(), 103u);
    std::size_t position = 0;
    for (const auto& list : table) {
        ASSERT_EQ(list.size(), 30u);
        for (const std::int64_t index : list) {
            EXPECT_EQ(distances[static_cast<std::size_t>(index)], sorted[position]) << "sorted position " << position;
            ++position;
        }
    }
}

// The polygons one pass in polygon order keeps for `reference`, nearest
// first: the grouping's filter offered every polygon in turn.
std::vector<std::int64_t> NearestInOnePass(vtkPolyData* mesh, std::int64_t reference) {
    double r[3];
    mesh->GetPoint(reference, r);
    meshmark::NearestFaces nearest(103 * 30);
    for (const meshmark::FaceDistance& face : meshmark::MeasureFaceDistances(mesh, r)) nearest.Offer(face);
    std::vector<std::int64_t> indices;
    for (const meshmark::FaceDistance& face : nearest.Sorted()) indices.push_back(face.polygonIndex);
    return indices;
}

std::vector<std::int64_t> Flattened(const GroupTable& table) {
    std::vector<std::int64_t> indices;
    for (const auto& list : table) indices.insert(indices.end(), list.begin(), list.end());
    return indices;
}

// The same mesh with its polygons from the farthest to the nearest from
// `reference`: every one nearer than all before it, so a part of the pass
// holds back more faces than it may and leaves the rest to the first part.
vtkSmartPointer<vtkPolyData> FarthestFirst(vtkPolyData* mesh, std::int64_t reference) {
    double r[3];
    mesh->GetPoint(reference, r);
    std::vector<meshmark::FaceDistance> faces = meshmark::MeasureFaceDistances(mesh, r);
    std::stable_sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) { return meshmark::NearerFace(b, a); });
    std::vector<vtkIdType> order;
    for (const auto& face : faces) order.push_back(face.polygonIndex);
    return meshmark::testing::ReorderedPolygons(mesh, order);
}

// Split over threads, with several reference points in one pass, the groups
// must be the very polygons one pass in polygon order keeps, equal distances
// and NaN included: which of equally near polygons are kept is part of a mark.
// Grids large enough for every thread count to split them; a flat one puts
// thousands of centroids at exactly equal distances.
TEST(FaceGrouping, ThreadsKeepThePolygonsOfOnePass) {
    using meshmark::testing::GridMesh;
    using meshmark::testing::ShuffledPolygons;
    const int side = 740;  // 1.09M faces: eight parts of the smallest size
    const std::int64_t centre = side / 2 * side + side / 2, corner = 0, edge = side / 2;
    auto withNaN = GridMesh(side, side, true, {});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (vtkIdType id = 3; id < withNaN->GetNumberOfPoints(); id += 7) withNaN->GetPoints()->SetPoint(id, nan, 0, 0);
    const std::int64_t nanPoint = 3;
    struct Case {
        const char* name;
        vtkSmartPointer<vtkPolyData> mesh;
        std::vector<std::int64_t> references;
    };
    const auto flat = GridMesh(side, side, true, {});
    const Case cases[] = {
        {"flat grid", flat, {centre, corner}},
        {"flat grid, shuffled", ShuffledPolygons(flat), {centre, edge, corner}},
        {"rippled grid, shuffled", ShuffledPolygons(GridMesh(side, side, false, {{60, 60}, {61, 62}})), {centre, corner}},
        {"flat grid, farthest first", FarthestFirst(flat, centre), {centre}},
        {"NaN points, shuffled", ShuffledPolygons(withNaN), {centre, nanPoint, corner}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::int64_t>> expected;
        for (const std::int64_t reference : c.references) expected.push_back(NearestInOnePass(c.mesh, reference));
        for (const unsigned threads : meshmark::testing::kThreadCounts) {
            const meshmark::testing::ChosenThreads chosen(threads);
            const std::vector<GroupTable> tables = GroupFacesByDistance(c.mesh, c.references);
            ASSERT_EQ(tables.size(), c.references.size()) << c.name;
            for (std::size_t k = 0; k < c.references.size(); ++k) {
                EXPECT_EQ(Flattened(tables[k]), expected[k]) << c.name << ", point " << c.references[k] << ", " << threads << " threads";
            }
            EXPECT_EQ(Flattened(GroupFacesByDistance(c.mesh, c.references.front())), expected.front()) << c.name;
        }
    }
}

TEST(FaceGrouping, SeveralPointsGiveOneTablePerPointAndNoneForAPointOutside) {
    const RankedMesh ranked = MeshOfTriangles(50);  // 151 points
    std::vector<GroupTable> tables;
    const std::string message = CaptureCerr([&] { tables = GroupFacesByDistance(ranked.mesh, std::vector<std::int64_t>{0, 151, 0}); });
    EXPECT_EQ(message, "Invalid reference point ID: 151 (Valid range: 0-150)\n");
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_TRUE(tables[1].empty());
    EXPECT_EQ(tables[0], GroupFacesByDistance(ranked.mesh, 0));
    EXPECT_EQ(tables[2], tables[0]);
    EXPECT_TRUE(GroupFacesByDistance(nullptr, std::vector<std::int64_t>{0}).front().empty());
}

}  // namespace
