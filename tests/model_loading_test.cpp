/*
 * Checks how a model file becomes a mesh: the end of its path selects a reader, and the points
 * left after merging decide whether it counts as loaded. The loading tests write sample meshes of
 * a known size into a work folder and read them back through LoadModel. The last test checks
 * CellIdsInRange on small meshes built in memory, without any file.
 */
#include <string>

#include <gtest/gtest.h>

#include "model/cell_ids.h"
#include "model/load_model.h"
#include "model/model_type.h"
#include "test_meshes.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "work_dir.h"

namespace {

using meshmark::ModelType;
using meshmark::ModelTypeOfPath;
using meshmark::testing::MakeMesh;
using meshmark::testing::WorkDir;

TEST(ModelType, LastThreeBytesChooseTheReader) {
    struct Case {
        std::string path;
        ModelType type;
    };
    // The ending is taken as bytes, without looking for a dot, and matches in all lower or all
    // upper case but not mixed. A path shorter than three bytes has no type, and a trailing space
    // shifts the window to "ly ".
    const Case cases[] = {
        {"a.obj", ModelType::Obj},       {"A.OBJ", ModelType::Obj},         {"meshobj", ModelType::Obj},
        {"x.stl", ModelType::Stl},       {"x.STL", ModelType::Stl},         {"dir.ply/x.ply", ModelType::Ply},
        {"PLY", ModelType::Ply},         {"x.Obj", ModelType::Unsupported}, {"x.oBJ", ModelType::Unsupported},
        {"x.sTl", ModelType::Unsupported}, {"x.txt", ModelType::Unsupported}, {"", ModelType::Unsupported},
        {"ly", ModelType::Unsupported},  {"x.pl\xC3\xBD", ModelType::Unsupported},  // ý takes two bytes
        {"x.ply ", ModelType::Unsupported},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelTypeOfPath(c.path), c.type) << c.path;
}

TEST(ModelLoading, UnsupportedTypeIsDecidedBeforeAnyFileIsRead) {
    // A missing file of a known type gives TooFewPoints, as the cases of the next test show, so
    // this status can only come from the path.
    const auto model = meshmark::LoadModel("/nonexistent/dir/model.txt");
    EXPECT_EQ(model.status, meshmark::ModelLoadStatus::UnsupportedType);
    EXPECT_EQ(model.mesh, nullptr);
}

TEST(ModelLoading, ThresholdAppliesToCleanedPoints) {
    WorkDir dir;
    struct Case {
        const char* path;
        int points;
        meshmark::MeshFormat format;
        meshmark::ModelLoadStatus status;
    };
    using meshmark::MeshFormat;
    using meshmark::ModelLoadStatus;
    // The limit lies between 40000 and 40001 points: a model needs more than 40000. A file that
    // can't be found has no status of its own and ends as too few points.
    const Case cases[] = {
        {"a.ply", 40000, MeshFormat::PlyBinary, ModelLoadStatus::TooFewPoints},
        {"b.ply", 40001, MeshFormat::PlyAscii, ModelLoadStatus::Loaded},
        // STL repeats every corner; only the merged points count.
        {"c.stl", 40000, MeshFormat::StlBinary, ModelLoadStatus::TooFewPoints},
        {"d.stl", 40001, MeshFormat::StlBinary, ModelLoadStatus::Loaded},
        {"missing.ply", 0, MeshFormat::PlyBinary, ModelLoadStatus::TooFewPoints},
        {"missing.stl", 0, MeshFormat::StlBinary, ModelLoadStatus::TooFewPoints},
    };
    for (const Case& c : cases) {
        // Zero points marks a case whose file is deliberately never written.
        if (c.points > 0) {
            ASSERT_TRUE(meshmark::WriteMesh(meshmark::MakeSampleMesh(c.points), c.path, c.format));
        }
        const auto model = meshmark::LoadModel(c.path);
        EXPECT_EQ(model.status, c.status) << c.path;
        if (c.status == ModelLoadStatus::Loaded) {
            EXPECT_EQ(model.mesh->GetNumberOfPoints(), c.points);
        }
    }
}

TEST(ModelLoading, DuplicatePointsMergeBeforeTheCount) {
    WorkDir dir;
    // Every point of the 40001-point sample, plus a copy of each of the first
    // ten used by one extra triangle each, still counts 40001.
    auto mesh = meshmark::MakeSampleMesh(40001);
    for (vtkIdType k = 0; k < 10; ++k) {
        double p[3];
        mesh->GetPoint(k, p);
        const vtkIdType copy = mesh->GetPoints()->InsertNextPoint(p);
        // The copy is used by a cell, so it can't drop out of the count merely for being unused.
        const vtkIdType triangle[3] = {copy, k + 1, k + 2};
        mesh->GetPolys()->InsertNextCell(3, triangle);
    }
    ASSERT_TRUE(meshmark::WriteMesh(mesh, "dup.ply", meshmark::MeshFormat::PlyBinary));
    const auto model = meshmark::LoadModel("dup.ply");
    ASSERT_EQ(model.status, meshmark::ModelLoadStatus::Loaded);
    // The file holds 40011 points, enough to load even without merging, so the status alone proves
    // nothing; the exact count shows that the ten copies merged.
    EXPECT_EQ(model.mesh->GetNumberOfPoints(), 40001);
}

TEST(CellIds, EveryKindOfCellIsChecked) {
    const std::vector<std::array<double, 3>> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_TRUE(meshmark::CellIdsInRange(MakeMesh(points, {{0, 1, 2}}, {{0, 2}}, {{1}})));
    // With three points the valid ids are 0 to 2, so 3 is the first one out of range.
    EXPECT_FALSE(meshmark::CellIdsInRange(MakeMesh(points, {{0, 1, 3}})));
    EXPECT_FALSE(meshmark::CellIdsInRange(MakeMesh(points, {{0, 1, -1}})));
    // The bad id sits in the second list here and in the third below, with the lists before it
    // empty, so checking only the first list would miss both.
    EXPECT_FALSE(meshmark::CellIdsInRange(MakeMesh(points, {}, {{0, 5}})));
    EXPECT_FALSE(meshmark::CellIdsInRange(MakeMesh(points, {}, {}, {{3}})));
    // A mesh without points or cells has no id that could be out of range.
    EXPECT_TRUE(meshmark::CellIdsInRange(MakeMesh({}, {})));
}

}  // namespace
