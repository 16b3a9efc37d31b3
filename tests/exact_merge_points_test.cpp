// The exact-merge locator against VTK's vtkMergePoints: cleaning and STL
// reading must give the very same points, cells and point ids with either.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkMergePoints.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>

#include "hostile_meshes.h"
#include "mesh_folder.h"
#include "model/clean_mesh.h"
#include "model/model_type.h"
#include "model/read_mesh.h"
#include "test_meshes.h"
#include "thread_counts.h"
#include "marking/sample_mesh.h"
#include "vtkExt/exact_point_table.h"
#include "vtkExt/vtkExactMergePoints.h"

namespace {

using meshmark::testing::MakeMesh;
using meshmark::testing::DescribeMesh;

std::string Cleaned(vtkPolyData* mesh, vtkIncrementalPointLocator* locator) {
    auto cleaner = vtkSmartPointer<vtkCleanPolyData>::New();
    if (locator != nullptr) cleaner->SetLocator(locator);
    cleaner->SetInputData(mesh);
    cleaner->Update();
    return DescribeMesh(cleaner->GetOutput());
}

void ExpectSameCleaning(vtkPolyData* mesh, const std::string& what) {
    EXPECT_EQ(Cleaned(mesh, vtkSmartPointer<vtkExactMergePoints>::New()), Cleaned(mesh, nullptr)) << what;
}

vtkSmartPointer<vtkPolyData> WithDoublePoints(vtkPolyData* mesh) {
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(mesh);
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    points->DeepCopy(mesh->GetPoints());
    copy->SetPoints(points);
    return copy;
}

TEST(ExactMergePoints, CleansAsVtkMergePointsDoes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<std::array<double, 3>> points;
        std::vector<meshmark::testing::Cell> polys, lines, verts;
    };
    const Case cases[] = {
        {"duplicates merge, first one kept",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {{0, 1, 2}, {3, 4, 5}},
         {},
         {}},
        {"signed zeros merge", {{0, 0, 0}, {-0.0, 0, -0.0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 3}, {1, 3, 2}}, {}, {}},
        {"NaN never merges, infinities do",
         {{nan, 0, 0}, {nan, 0, 0}, {inf, 0, 0}, {inf, 0, 0}, {0, -inf, 1}, {0, 0, 1}},
         {{0, 2, 4}, {1, 3, 5}},
         {},
         {}},
        {"collapsed cells become lines and vertices",
         {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 2, 2}, {2, 2, 2}},
         {{0, 1, 2}, {0, 1, 3}},
         {{3, 4}, {2, 3}},
         {{4}, {3}}},
        {"unused points dropped", {{5, 5, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{1, 2, 3}}, {}, {}},
        {"a point far from the rest",
         {{0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0}, {1e38, 1e38, 1e38}, {1e-3, 0, 0}},
         {{0, 1, 2}, {2, 4, 3}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        auto mesh = MakeMesh(c.points, c.polys, c.lines, c.verts);
        ExpectSameCleaning(mesh, c.what);  // double points
        auto floats = vtkSmartPointer<vtkPoints>::New();
        floats->SetDataTypeToFloat();
        floats->DeepCopy(mesh->GetPoints());
        mesh->SetPoints(floats);
        ExpectSameCleaning(mesh, std::string(c.what) + ", float points");
    }

    // Many points through the table's growth, with every point repeated.
    auto sample = meshmark::MakeSampleMesh(44100);
    ExpectSameCleaning(sample, "sample mesh");
    ExpectSameCleaning(WithDoublePoints(sample), "sample mesh, double points");
}

TEST(ExactMergePoints, InsertionAnswersAsTheLocatorInterfaceSays) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    auto locator = vtkSmartPointer<vtkExactMergePoints>::New();
    const double bounds[6] = {0, 1, 0, 1, 0, 1};
    ASSERT_EQ(locator->InitPointInsertion(points, bounds), 1);
    vtkIdType id = -1;
    const double a[3] = {0.1, 0.2, 0.3};
    EXPECT_EQ(locator->InsertUniquePoint(a, id), 1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(locator->InsertUniquePoint(a, id), 0);
    EXPECT_EQ(id, 0);
    // Stored as floats, so a double that rounds to the same float is the same point.
    const double near[3] = {static_cast<float>(0.1) + 1e-12, 0.2, 0.3};
    EXPECT_EQ(locator->IsInsertedPoint(near), 0);
    EXPECT_EQ(locator->IsInsertedPoint(0.1, 0.2, 0.31), -1);
    const double b[3] = {1, 1, 1};
    EXPECT_EQ(locator->InsertNextPoint(b), 1);
    EXPECT_EQ(locator->FindClosestInsertedPoint(b), 1);
    auto within = vtkSmartPointer<vtkIdList>::New();
    locator->FindPointsWithinRadius(0.5, a, within);
    ASSERT_EQ(within->GetNumberOfIds(), 1);
    EXPECT_EQ(within->GetId(0), 0);
    locator->Initialize();
    EXPECT_EQ(locator->IsInsertedPoint(a), -1);
}

std::string ReadStl(const std::string& path, bool exact) {
    auto reader = vtkSmartPointer<vtkSTLReader>::New();
    if (exact) reader->SetLocator(vtkSmartPointer<vtkExactMergePoints>::New());
    reader->SetFileName(path.c_str());
    reader->Update();
    return DescribeMesh(reader->GetOutput());
}

TEST(ExactMergePoints, RealMeshesReadAndCleanAsWithVtkMergePoints) {
    const std::filesystem::path folder = meshmark::testing::MeshFolder();
    if (!std::filesystem::exists(folder / "stl" / "horse.stl")) GTEST_SKIP() << "no shared mesh data";
    for (const char* name : {"stl/horse.stl", "stl/bunny_bin.stl", "stl/occt_TR12J_OCC64K.stl"}) {
        const std::string path = (folder / name).string();
        EXPECT_EQ(ReadStl(path, true), ReadStl(path, false)) << name;
    }
    for (const char* name : {"ply/horse_binBE.ply", "ply/lucy_50k.ply", "ply/bunny_zipper_bin.ply", "obj/ogre.obj"}) {
        const std::string path = (folder / name).string();
        const meshmark::MeshRead read = meshmark::ReadMesh(meshmark::ModelTypeOfPath(path), path);
        ASSERT_GT(read.mesh->GetNumberOfPoints(), 0) << name;
        ExpectSameCleaning(read.mesh, name);
    }
}

// The points of `xyz` merged in order of first occurrence, as the sort-based
// merging finds them equal: the coordinates of each first occurrence in
// `merged`, and the merged id of every point.
template <typename Value>
std::vector<std::int64_t> MergeExactPoints(const Value* xyz, std::size_t count, std::vector<Value>& merged) {
    const auto first = meshmark::FirstEqualPoints(xyz, count);
    std::vector<std::int64_t> ids(count);
    merged.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (first[i] != meshmark::kEqualsNothing && first[i] != i) {
            ids[i] = ids[first[i]];
            continue;
        }
        ids[i] = static_cast<std::int64_t>(merged.size() / 3);
        merged.insert(merged.end(), xyz + 3 * i, xyz + 3 * i + 3);
    }
    return ids;
}

// Each point's first equal point as a table filing them in order finds it.
template <typename Value>
std::vector<std::uint32_t> TableFirstPoints(const std::vector<Value>& xyz) {
    meshmark::ExactPointTable<Value> table;
    std::vector<std::uint32_t> first;
    for (std::size_t i = 0; i < xyz.size(); i += 3) {
        const bool nan = std::isnan(xyz[i]) || std::isnan(xyz[i + 1]) || std::isnan(xyz[i + 2]);
        const std::int64_t found = table.FindOrFile(&xyz[i], table.Hash(&xyz[i]), std::int64_t(i / 3));
        first.push_back(nan ? meshmark::kEqualsNothing : static_cast<std::uint32_t>(found));
    }
    return first;
}

// Enough points for every pass to split into eight parts, most of them
// equal to others far away, some NaN, some zeros of either sign.
template <typename Value>
std::vector<Value> ManyEqualPoints() {
    std::vector<Value> xyz;
    const int count = 300000;
    for (int i = 0; i < count; ++i) {
        const int j = static_cast<int>((std::int64_t(i) * 7919) % 70001);
        Value p[3] = {Value(j % 251) * Value(0.25), Value(j / 251), Value(0.5)};
        if (i % 101 == 0) p[1] = std::numeric_limits<Value>::quiet_NaN();
        if (j % 1000 == 0) p[0] = i % 2 ? Value(-0.0) : Value(0.0);
        xyz.insert(xyz.end(), p, p + 3);
    }
    return xyz;
}

TEST(ExactMergePoints, FirstEqualPointsTheSameWithAnyNumberOfThreads) {
    const std::vector<float> floats = ManyEqualPoints<float>();
    const std::vector<double> doubles = ManyEqualPoints<double>();
    const std::vector<std::uint32_t> floatFirst = TableFirstPoints(floats);
    const std::vector<std::uint32_t> doubleFirst = TableFirstPoints(doubles);
    for (const unsigned threads : meshmark::testing::kThreadCounts) {
        const meshmark::testing::ChosenThreads chosen(threads);
        const auto fromFloats = meshmark::FirstEqualPoints(floats.data(), floats.size() / 3);
        EXPECT_TRUE(std::equal(fromFloats.begin(), fromFloats.end(), floatFirst.begin(), floatFirst.end()))
            << threads << " threads";
        const auto fromDoubles = meshmark::FirstEqualPoints(doubles.data(), doubles.size() / 3);
        EXPECT_TRUE(std::equal(fromDoubles.begin(), fromDoubles.end(), doubleFirst.begin(), doubleFirst.end()))
            << threads << " threads";
    }
}

// How many of the `count` points of `xyz` a table under `key` sends to its
// ordered map, each point filed once.
template <typename Value>
std::size_t Overflowed(const Value* xyz, std::size_t count, const meshmark::PointHashKey& key) {
    meshmark::ExactPointTable<Value> table(count, key);
    for (std::size_t i = 0; i < count; ++i) table.FindOrFile(xyz + 3 * i, table.Hash(xyz + 3 * i), std::int64_t(i));
    return table.Overflowed();
}

// A flood crafted against the unkeyed hash: grid points whose z noise (below
// 1e-3) put every point's home slot into the first 4096 slots of every table
// up to 2^17 slots, the size a table takes for them. Each insertion walked
// the whole cluster once (tens of seconds) before the probes were bounded,
// and sent nearly every point to the ordered map after. Under a key drawn
// for the table the points spread as any others do.
TEST(ExactMergePoints, AFloodAgainstAnUnkeyedHashMergesAsOrdinaryPointsDo) {
    const int side = meshmark::testing::kFloodSide;
    auto flooded = meshmark::testing::FloodedGrid();
    const auto* grid = static_cast<const float*>(flooded->GetPoints()->GetData()->GetVoidPointer(0));
    const std::size_t count = std::size_t(side) * side;
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_LT(meshmark::testing::UnkeyedPointHash(grid + 3 * i) & 0x1FFFFu, 4096u) << i;
    EXPECT_LE(Overflowed(grid, count, meshmark::PointHashKey::Drawn()), count / 100);

    // Every point twice, so that each one also has to be found.
    auto doubled = vtkSmartPointer<vtkPolyData>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->DeepCopy(flooded->GetPoints());
    points->InsertPoints(points->GetNumberOfPoints(), points->GetNumberOfPoints(), 0, flooded->GetPoints());
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->DeepCopy(flooded->GetPolys());
    auto it = vtk::TakeSmartPointer(flooded->GetPolys()->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        it->GetCurrentCell(size, ids);
        const vtkIdType copy[3] = {ids[2] + side * side, ids[1] + side * side, ids[0] + side * side};
        cells->InsertNextCell(3, copy);
    }
    doubled->SetPoints(points);
    doubled->SetPolys(cells);

    const std::string expected = Cleaned(doubled, nullptr);
    EXPECT_EQ(Cleaned(doubled, vtkSmartPointer<vtkExactMergePoints>::New()), expected);
    EXPECT_EQ(DescribeMesh(meshmark::CleanMesh(doubled)), expected);

    // The plain merging function on the same points.
    const auto* xyz = static_cast<const float*>(points->GetData()->GetVoidPointer(0));
    std::vector<float> merged;
    const std::vector<std::int64_t> ids =
        MergeExactPoints(xyz, static_cast<std::size_t>(points->GetNumberOfPoints()), merged);
    ASSERT_EQ(merged.size(), 3u * side * side);
    EXPECT_TRUE(std::equal(merged.begin(), merged.end(), xyz));
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<std::int64_t>(i % (side * side))) << i;
}

// Each point's merged id as a reader's table gives it: a point equal to one
// filed gets that one's id, any other (a NaN always) the next id.
template <typename Value>
std::vector<std::int64_t> TableIds(const std::vector<Value>& xyz, const meshmark::PointHashKey& key,
                                   std::size_t* overflowed = nullptr) {
    meshmark::ExactPointTable<Value> table(0, key);
    std::vector<std::int64_t> ids;
    std::int64_t next = 0;
    for (std::size_t i = 0; i < xyz.size(); i += 3) {
        ids.push_back(table.FindOrFile(&xyz[i], table.Hash(&xyz[i]), next));
        if (ids.back() == next) ++next;
    }
    if (overflowed != nullptr) *overflowed = table.Overflowed();
    return ids;
}

// A key that a flood has met: under the all-zero key every float point, and
// every double point with y = 0, hashes to 0. The table's window of home
// slots fills and every further point goes to the ordered map; the merging
// by sort gets one run that only the sort by coordinates takes apart. Both
// give the ids that any other key gives: no result depends on the key.
TEST(ExactMergePoints, AFloodThatMeetsTheKeyMergesWithTheSameIds) {
    const meshmark::PointHashKey met{{0, 0, 0, 0}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> floats;
    std::vector<double> doubles;
    const int distinct = 3000;
    for (int i = 0; i < distinct; ++i) {
        floats.insert(floats.end(), {float(i % 61), float(i / 61), 0.5f});
        doubles.insert(doubles.end(), {0.25 * i, 0.0, -1.5});
    }
    for (int i = 0; i < distinct; i += 3) {  // found again, in another order
        floats.insert(floats.end(), floats.begin() + 3 * (distinct - 1 - i), floats.begin() + 3 * (distinct - i));
        doubles.insert(doubles.end(), doubles.begin() + 3 * (distinct - 1 - i), doubles.begin() + 3 * (distinct - i));
    }
    floats.insert(floats.end(), {0.f, 0.f, 0.5f, -0.f, -0.f, 0.5f, nan, 1, 2, nan, 1, 2});
    doubles.insert(doubles.end(), {-0.0, -0.0, -1.5, 0.0, 0.0, -1.5, 1, 0, double(nan), 1, 0, double(nan)});

    std::size_t overflowed = 0;
    const std::vector<std::int64_t> floatIds = TableIds(floats, met, &overflowed);
    EXPECT_EQ(overflowed, distinct - meshmark::ExactPointTable<float>::kMaxProbes);
    EXPECT_EQ(floatIds, TableIds(floats, meshmark::PointHashKey::Drawn()));
    const std::vector<std::int64_t> doubleIds = TableIds(doubles, met, &overflowed);
    EXPECT_EQ(overflowed, distinct - meshmark::ExactPointTable<double>::kMaxProbes);
    EXPECT_EQ(doubleIds, TableIds(doubles, meshmark::PointHashKey::Drawn()));

    // The sort-based merging, under the met key and a drawn one, finds the
    // same first points.
    for (const meshmark::PointHashKey& key : {met, meshmark::PointHashKey::Drawn()}) {
        EXPECT_EQ(meshmark::FirstEqualPoints(floats.data(), floats.size() / 3, key),
                  meshmark::FirstEqualPoints(floats.data(), floats.size() / 3));
        EXPECT_EQ(meshmark::FirstEqualPoints(doubles.data(), doubles.size() / 3, key),
                  meshmark::FirstEqualPoints(doubles.data(), doubles.size() / 3));
    }
    std::vector<double> merged;
    EXPECT_EQ(MergeExactPoints(doubles.data(), doubles.size() / 3, merged), doubleIds);
}

// A flood against the unkeyed sort-based merging: distinct double points (x
// in [1, 2), one per row y) whose unkeyed hashes all share their upper 32
// bits, the part the buckets and runs went by, so that they formed one run
// that only the sort by coordinates could take apart. Under a drawn key
// they spread over the buckets; each point is used twice, by a triangle and
// through a copy.
TEST(ExactMergePoints, DistinctPointsOfOneUnkeyedHashMergeAsVtkMergePointsDoes) {
    using meshmark::testing::BitsOf;
    using meshmark::testing::Mix;
    const std::uint64_t top = 0x2545F491ull;
    const int rows = 6000;
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    std::uint64_t low = 1;
    for (int row = 0; row < rows; ++row) {
        const double y = row, z = 0.5;
        for (;;) {
            low = low * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::uint64_t x = meshmark::testing::Unmix((top << 32) | (low >> 32)) ^ Mix(BitsOf(y) ^ Mix(BitsOf(z)));
            if ((x >> 52) != 0x3FF) continue;  // x in [1, 2)
            double p[3] = {0, y, z};
            std::memcpy(&p[0], &x, sizeof x);
            ASSERT_EQ(meshmark::testing::UnkeyedPointHash(p) >> 32, top);
            points->InsertNextPoint(p);
            break;
        }
    }
    const auto* xyz = static_cast<const double*>(points->GetData()->GetVoidPointer(0));
    const meshmark::PointHashKey drawn = meshmark::PointHashKey::Drawn();
    std::set<std::uint64_t> upperHalves;
    for (int row = 0; row < rows; ++row) upperHalves.insert(meshmark::ExactPointHash(xyz + 3 * row, drawn) >> 32);
    EXPECT_GE(upperHalves.size(), std::size_t(rows) - 10);

    points->InsertPoints(rows, rows, 0, points);
    std::vector<meshmark::testing::Cell> triangles;
    for (vtkIdType i = 0; i + 2 < rows; ++i) triangles.push_back({i, i + 1 + rows, i + 2});
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(meshmark::testing::MakeCells(triangles));

    const std::string expected = Cleaned(mesh, nullptr);
    EXPECT_EQ(Cleaned(mesh, vtkSmartPointer<vtkExactMergePoints>::New()), expected);
    EXPECT_EQ(DescribeMesh(meshmark::CleanMesh(mesh)), expected);
    std::vector<double> merged;
    const std::vector<std::int64_t> ids =
        MergeExactPoints(static_cast<const double*>(points->GetData()->GetVoidPointer(0)), 2 * rows, merged);
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<std::int64_t>(i % rows)) << i;
}

// NaN points never merge, so every use of one is a point of its own; a table
// that filed them would put all NaNs of one bit pattern in one cluster.
TEST(ExactMergePoints, NaNMeshesCleanWithEveryUseAPointOfItsOwn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        vtkSmartPointer<vtkPolyData> mesh;
        vtkIdType points;  // after cleaning
    };
    const vtkIdType uses = 6 * 200 * 200;
    const Case cases[] = {
        {"all NaN", meshmark::testing::NaNGrid(), uses},
        // Every 20th point NaN, each used by up to 6 triangles.
        {"5% NaN",
         meshmark::testing::FloatGrid(201, [&](int column, int row) { return (row * 201 + column) % 20 == 0 ? nan : 0.0; }),
         -1},
    };
    for (const Case& c : cases) {
        const std::string vtk = Cleaned(c.mesh, vtkSmartPointer<vtkExactMergePoints>::New());
        vtkSmartPointer<vtkPolyData> fast = meshmark::CleanMesh(c.mesh);
        EXPECT_EQ(DescribeMesh(fast), vtk) << c.what;
        if (c.points >= 0) {
            EXPECT_EQ(fast->GetNumberOfPoints(), c.points) << c.what;
        }
    }
    // The plain function too: no NaN point merges, not even with itself.
    const float nans[] = {NAN, 0, 0, NAN, 0, 0, 1, 2, 3, 1, 2, 3};
    std::vector<float> merged;
    const std::vector<std::int64_t> ids = MergeExactPoints(nans, std::size_t{4}, merged);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 1, 2, 2}));
}

}  // namespace
