// The exact-merge locator against VTK's vtkMergePoints: cleaning and STL
// reading must give the very same points, cells and point ids with either.
#include <array>
#include <limits>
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

#include "mesh_folder.h"
#include "model/model_type.h"
#include "model/read_mesh.h"
#include "test_meshes.h"
#include "tools/embed/sample_mesh.h"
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

}  // namespace
