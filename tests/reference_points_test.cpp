#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>

#include "detect/point_valence.h"
#include "detect/reference_points.h"
#include "detect/tied_points.h"
#include "reordered_polygons.h"
#include "thread_counts.h"
#include "parallel/parts.h"
#include "test_meshes.h"

namespace {

using meshmark::SelectReferencePoints;
using meshmark::testing::Cell;
using meshmark::testing::MakeMesh;

// `fans` centre points, each with `spokes` triangles around it and no shared
// rim points, so every centre has valence `spokes` and every rim point 2.
vtkSmartPointer<vtkPolyData> Fans(const std::vector<int>& spokesPerFan) {
    std::vector<std::array<double, 3>> points;
    std::vector<Cell> triangles;
    for (std::size_t f = 0; f < spokesPerFan.size(); ++f) {
        const auto centre = static_cast<vtkIdType>(points.size());
        points.push_back({10.0 * static_cast<double>(f), 0, 0});
        const int spokes = spokesPerFan[f];
        for (int k = 0; k < spokes; ++k) points.push_back({10.0 * static_cast<double>(f) + k, 1, 0});
        for (int k = 0; k < spokes; ++k) {
            triangles.push_back({centre, centre + 1 + k, centre + 1 + (k + 1) % spokes});
        }
    }
    return MakeMesh(points, triangles);
}

// Gathers the ids in a set, so tests do not depend on the order in which tied points are returned.
std::set<std::int64_t> IdsOf(const std::vector<meshmark::ReferencePoint>& points) {
    std::set<std::int64_t> ids;
    for (const auto& p : points) ids.insert(p.pointId);
    return ids;
}

TEST(ReferencePoints, NoMeshOrNoPointsGivesNone) {
    EXPECT_TRUE(SelectReferencePoints(nullptr).empty());
    EXPECT_TRUE(SelectReferencePoints(MakeMesh({}, {})).empty());
}

TEST(ReferencePoints, OnlyPointsOfTheLargestValence) {
    struct Case {
        std::vector<int> spokes;
        std::set<std::int64_t> ids;  // fan centres: 0, then 1 + spokes of the fans before
    };
    // With {7, 5, 7} the centres are 0, 8 and 14, and the two fans of 7 give {0, 14}.
    const Case cases[] = {
        {{5, 7, 6}, {6}},
        {{7, 5, 7}, {0, 14}},
        {{6, 6, 6}, {0, 7, 14}},
    };
    for (const Case& c : cases) {
        const auto points = SelectReferencePoints(Fans(c.spokes));
        EXPECT_EQ(IdsOf(points), c.ids);
        for (const auto& p : points) EXPECT_EQ(p.valence, *std::max_element(c.spokes.begin(), c.spokes.end()));
    }
}

TEST(ReferencePoints, FourWayTieGivesThreeOfThem) {
    const auto points = SelectReferencePoints(Fans({8, 8, 8, 8}));
    ASSERT_EQ(points.size(), 3u);
    for (const auto& p : points) {
        EXPECT_EQ(p.valence, 8);
        // Each fan takes 9 points, so the centres are 0, 9, 18 and 27. Any three of them will do.
        EXPECT_EQ(p.pointId % 9, 0);
    }
}

TEST(ReferencePoints, ValenceCountsCellsOfEveryKind) {
    // Point 0: two triangles and a line; point 1: two triangles.
    const auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}},
                               {{0, 1, 2}, {1, 3, 0}}, {{0, 4}});
    const auto points = SelectReferencePoints(mesh);
    // If only polygons counted, points 0 and 1 would tie at 2 and both be returned.
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].pointId, 0);
    EXPECT_EQ(points[0].valence, 3);
}

// The counting pass must report for every point exactly what GetPointCells
// reports, for every kind of cell, a cell that names a point twice included.
TEST(ReferencePoints, UseCountsEqualGetPointCells) {
    using meshmark::testing::MakeCells;
    std::vector<std::array<double, 3>> points;
    for (int k = 0; k < 13; ++k) points.push_back({double(k), double(k % 3), 0});  // 12 is unused
    const auto mesh = MakeMesh(points, {{0, 1, 2}, {2, 3, 4, 5}, {5, 6, 5, 7}, {1, 0, 8}},
                               {{0, 9}, {9, 10, 9, 11}, {3, 3}}, {{4}, {4, 4}, {11}});
    mesh->SetStrips(MakeCells({{0, 1, 2, 3, 4}, {7, 8, 7, 8}}));

    const std::vector<std::uint32_t> uses = meshmark::CountPointUses(mesh);
    ASSERT_EQ(uses.size(), points.size());
    auto cells = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType id = 0; id < mesh->GetNumberOfPoints(); ++id) {
        mesh->GetPointCells(id, cells);
        EXPECT_EQ(uses[static_cast<std::size_t>(id)], cells->GetNumberOfIds()) << "point " << id;
    }
    EXPECT_EQ(uses[5], 3u);  // twice in one polygon, once in another
    EXPECT_EQ(uses[12], 0u);
}

// Split over threads, each part counting a byte per point, the counts must
// still be GetPointCells' counts: a shuffled grid large enough to split, a
// centre used by thousands of triangles (its byte wraps again and again), and
// cells of every kind.
TEST(ReferencePoints, UseCountsEqualGetPointCellsWithAnyNumberOfThreads) {
    using meshmark::testing::MakeCells;
    auto grid = meshmark::testing::ShuffledPolygons(meshmark::testing::GridMesh(300, 300, false, {}));
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    polygons->DeepCopy(grid->GetPolys());
    for (vtkIdType k = 1; k < 3001; ++k) {
        const vtkIdType fan[3] = {150 * 300 + 150, k, k + 1};
        polygons->InsertNextCell(3, fan);
    }
    grid->SetPolys(polygons);
    grid->SetLines(MakeCells({{0, 9}, {9, 10, 9, 11}}));
    grid->SetVerts(MakeCells({{4}, {4, 4}}));
    grid->SetStrips(MakeCells({{0, 1, 2, 3, 4}, {7, 8, 7, 8}}));

    std::vector<vtkIdType> expected(static_cast<std::size_t>(grid->GetNumberOfPoints()));
    auto cells = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType id = 0; id < grid->GetNumberOfPoints(); ++id) {
        grid->GetPointCells(id, cells);
        expected[static_cast<std::size_t>(id)] = cells->GetNumberOfIds();
    }
    ASSERT_GT(expected[150 * 300 + 150], 3000);
    for (const unsigned threads : meshmark::testing::kThreadCounts) {
        const meshmark::testing::ChosenThreads chosen(threads);
        const std::vector<std::uint32_t> uses = meshmark::CountPointUses(grid);
        ASSERT_EQ(uses.size(), expected.size());
        EXPECT_TRUE(std::equal(uses.begin(), uses.end(), expected.begin(),
                               [](std::uint32_t a, vtkIdType b) { return static_cast<vtkIdType>(a) == b; }))
            << threads << " threads";
    }
}

TEST(ReferencePoints, PointsWithoutCellsHaveValenceZero) {
    EXPECT_EQ(SelectReferencePoints(MakeMesh({{0, 0, 0}}, {})).size(), 1u);
    // All five points tie at zero, and the limit of three still holds.
    const auto points = SelectReferencePoints(MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, {}));
    ASSERT_EQ(points.size(), 3u);
    for (const auto& p : points) EXPECT_EQ(p.valence, 0);
}

// Split over the point range, the choice must still take the lowest ids of a
// tie, wherever the parts begin, and read a wrapped count as the single pass
// reads it. Enough points for eight parts, and not a multiple of any count.
TEST(ReferencePoints, ThreadsChooseAsOnePassChooses) {
    using meshmark::PointsOfHighestValence;
    using ::parallel::PartBegin;
    const std::size_t n = (std::size_t(1) << 20) + 7;
    const std::uint32_t kMostNegative = 0x80000000u;
    struct Case {
        const char* name;
        std::uint32_t background;
        std::vector<std::pair<std::size_t, std::uint32_t>> set;
        std::vector<std::int64_t> chosen;
        std::vector<std::int64_t> tied;
    };
    const auto at = [n](std::size_t part, std::size_t parts) { return PartBegin(part, parts, n); };
    const auto ids = [](std::initializer_list<std::size_t> list) {
        return std::vector<std::int64_t>(list.begin(), list.end());
    };
    const Case cases[] = {
        {"a tie over several parts", 6, {{5, 9}, {400000, 9}, {400001, 9}, {1048000, 9}},
         ids({5, 400000, 400001}), ids({5, 400000, 400001, 1048000})},
        {"ties where parts begin", 6, {{at(7, 8), 9}, {at(2, 3), 9}, {at(5, 8), 9}, {at(1, 2), 9}},
         ids({at(1, 2), at(5, 8), at(2, 3)}), ids({at(1, 2), at(5, 8), at(2, 3), at(7, 8)})},
        {"a larger valence in the last part", 6, {{1, 9}, {2, 9}, {3, 9}, {n - 1, 10}}, ids({n - 1}), ids({n - 1})},
        {"wrapped counts, -1 the largest", kMostNegative, {{10, 0xFFFFFFFFu}, {700000, 0xFFFFFFFFu}, {n - 2, 0xFFFFFFFFu}},
         ids({10, 700000, n - 2}), ids({10, 700000, n - 2})},
        {"wrapped counts below -1", kMostNegative, {{600000, 0xFFFFFFFEu}}, ids({600000}), {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> uses(n, c.background);
        for (const auto& [id, count] : c.set) uses[id] = count;
        for (const unsigned threads : meshmark::testing::kThreadCounts) {
            const meshmark::testing::ChosenThreads chosen(threads);
            const auto points = SelectReferencePoints(uses);
            std::vector<std::int64_t> pointIds;
            for (const auto& p : points) {
                pointIds.push_back(p.pointId);
                EXPECT_EQ(p.valence, static_cast<std::int32_t>(uses[static_cast<std::size_t>(p.pointId)]));
            }
            EXPECT_EQ(pointIds, c.chosen) << c.name << ", " << threads << " threads";
            EXPECT_EQ(PointsOfHighestValence(uses), c.tied) << c.name << ", " << threads << " threads";
        }
    }
}

}  // namespace
