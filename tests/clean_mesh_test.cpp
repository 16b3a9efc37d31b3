// The exact cleaning against VTK's filter (with the exact-merge locator):
// the same points, cells, cell arrays and data on every mesh.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include "model/clean_mesh.h"
#include "test_meshes.h"
#include "thread_counts.h"
#include "marking/sample_mesh.h"

namespace {

using meshmark::testing::Cell;
using meshmark::testing::DescribeMesh;
using meshmark::testing::MeshDifference;
using meshmark::testing::MakeCells;

// Cleans hand-built and generated meshes and asks that the result equal what CleanMeshWithVtk
// makes of the same input. ExpectSameCleaning runs both and compares them twice, with
// MeshDifference and by their DescribeMesh texts. Build makes small meshes from a table of points
// and cells, while ShuffledOverRepeatedPoints, WithPoints and WithoutCorners derive large ones
// from a generated sample. The large meshes are then cleaned under a range of thread counts, both
// beside the input and in place, and the last test checks that a mesh its caller still holds stays
// unchanged.
void ExpectSameCleaning(vtkPolyData* mesh, const std::string& what,
                        meshmark::ReadPoints points = meshmark::ReadPoints::MayRepeat) {
    vtkSmartPointer<vtkPolyData> fast = meshmark::CleanMesh(mesh, points);
    auto vtk = meshmark::CleanMeshWithVtk(mesh);
    EXPECT_EQ(MeshDifference(fast, vtk->GetOutput()), "") << what;
    // The same through the cell iterators the later stages use.
    EXPECT_EQ(DescribeMesh(fast), DescribeMesh(vtk->GetOutput())) << what;
}

// NaN is unequal to itself, so a point with a NaN coordinate equals no other point, not even one
// with the same bits. That is why a case may list {nan, 0, 0} twice and still be marked distinct.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The cell lists hold indices into `points`. Members left out at the end of a row are empty or
// false, so a new field belongs at the end with a default, or the rows would shift.
struct Case {
    const char* what;
    std::vector<std::array<double, 3>> points;
    std::vector<Cell> verts, lines, polys, strips;
    bool data = false;  // a normal per point and a scalar per cell
    // Set this only where it holds for both point types, since each case is built as doubles and
    // as floats. The points 0.1 and 0.1 + 1e-12 differ as doubles but round to one float, so their
    // case must leave it false.
    bool distinct = false;  // no two points equal, as doubles or as floats
};

vtkSmartPointer<vtkPolyData> Build(const Case& c, int pointType) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    // The type has to be chosen before points go in: changing it later replaces the coordinate
    // array and loses what was inserted. InsertNextPoint then rounds the table's doubles to floats
    // where floats are asked for.
    points->SetDataType(pointType);
    for (const auto& p : c.points) points->InsertNextPoint(p.data());
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    // An empty list leaves its cell array unset, so the cleaning also meets meshes that were not
    // given that kind of cell.
    if (!c.verts.empty()) mesh->SetVerts(MakeCells(c.verts));
    if (!c.lines.empty()) mesh->SetLines(MakeCells(c.lines));
    if (!c.polys.empty()) mesh->SetPolys(MakeCells(c.polys));
    if (!c.strips.empty()) mesh->SetStrips(MakeCells(c.strips));
    if (c.data) {
        auto normals = vtkSmartPointer<vtkFloatArray>::New();
        normals->SetName("Normals");
        normals->SetNumberOfComponents(3);
        for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
            // The values differ from point to point, so the output shows whose data a merged point
            // kept. If points 1 and 3 merge, the normal is (1, -1, 0.5) or (3, -3, 1.5).
            const auto value = static_cast<double>(i);
            normals->InsertNextTuple3(value, -value, 0.5 * value);
        }
        mesh->GetPointData()->SetNormals(normals);
        auto scalars = vtkSmartPointer<vtkIdTypeArray>::New();
        scalars->SetName("face");
        // This must follow the cell arrays, as it counts their cells. vtkPolyData numbers vertex
        // cells first, then lines, polygons and strips: with one vertex cell and one line, the
        // first polygon has the value 102. A dropped or reordered cell therefore shows in the
        // data.
        for (vtkIdType i = 0; i < mesh->GetNumberOfCells(); ++i) scalars->InsertNextValue(100 + i);
        mesh->GetCellData()->SetScalars(scalars);
    }
    return mesh;
}

TEST(CleanMesh, EqualsVtksCleaningCellByCell) {
    const Case cases[] = {
        {"duplicates merge into the first use", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {}, {}, {{3, 4, 5}, {0, 1, 2}}, {}, true},
        {"the first use decides the sign of a zero",
         {{-0.0, 0, 0}, {0, -0.0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {{1, 2, 3}, {0, 3, 2}}, {}, true},
        {"NaN points never merge, even with themselves",
         {{nan, 0, 0}, {nan, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, nan, nan}}, {{4, 4}}, {},
         {{0, 2, 3}, {1, 3, 2}, {0, 2, 4}}, {}, true, true},
        {"distinct points, each in several cells", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {nan, 0, 0}},
         {{4}}, {{3, 4}}, {{0, 1, 2}, {2, 1, 3}, {3, 4, 0}, {0, 1, 4}}, {}, true, true},
        {"an infinite extent merges nothing", {{inf, 0, 0}, {inf, 0, 0}, {0, -inf, 1}, {0, 0, 1}, {0, 0, 1}},
         {}, {}, {{0, 2, 3}, {1, 3, 4}, {4, 2, 1}}, {}, false},
        {"a finite extent too long for a double merges nothing",
         {{-1e308, 0, 0}, {1e308, 0, 0}, {0, 1, 0}, {0, 1, 0}}, {}, {}, {{0, 1, 2}, {1, 3, 0}}, {}, false},
        {"points equal as floats, not as doubles",
         {{0.1, 0.2, 0.3}, {0.1 + 1e-12, 0.2, 0.3}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {{0, 2, 3}, {1, 3, 2}}, {}, true},
        {"degenerate and repeated-corner polygons",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}},
         {},
         {},
         {{0, 0, 0}, {0, 4, 1}, {0, 1, 1, 2}, {0, 1, 0}, {0, 1, 2, 0}, {0, 1, 0, 2}, {4, 1, 2, 3, 0}, {2, 2}, {}},
         {},
         true},
        {"polygons of many corners", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 2, 0}, {-1, 1, 0}, {1, 0, 0}},
         {}, {}, {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 6, 0}}, {}, false},
        {"lines and vertex cells, collapsing ones among them",
         {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
         {{4}, {1, 2}, {3, 3}, {}},
         {{0, 1, 2, 3}, {1, 2}, {2, 1, 2}, {4}, {}},
         {{0, 1, 3}, {1, 2, 1}},
         {},
         true},
        {"strips, collapsing ones among them",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}, {0, 0, 0}},
         {},
         {},
         {{0, 1, 2}},
         {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 6}, {0, 1, 2}, {0, 1, 1, 2, 3}, {0, 6, 1}, {0, 1, 6}, {0, 6}, {3}, {}},
         true},
        {"unused points dropped", {{5, 5, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}, {0, 0, 0}},
         {}, {}, {{1, 2, 3}, {5, 3, 2}}, {}, true},
        {"points without cells", {{0, 0, 0}, {1, 0, 0}}, {}, {}, {}, {}, true, true},
    };
    for (const Case& c : cases) {
        // The point type decides which points are equal, so the same row can merge in one pass and
        // stay apart in the other. The type goes into the failure message to tell the two apart.
        for (const int type : {VTK_DOUBLE, VTK_FLOAT}) {
            const std::string what = std::string(c.what) + (type == VTK_DOUBLE ? ", double points" : ", float points");
            ExpectSameCleaning(Build(c, type), what);
            // Known to be distinct, they clean without a look for equal points.
            if (c.distinct) ExpectSameCleaning(Build(c, type), what + ", known distinct", meshmark::ReadPoints::Distinct);
        }
    }
    ExpectSameCleaning(vtkSmartPointer<vtkPolyData>::New(), "no points at all");
    // Points neither float nor double go through the filter itself.
    ExpectSameCleaning(Build(cases[0], VTK_INT), "integer points");
    // A signalling NaN among float points comes out quiet, as the filter stores it.
    auto signalling = Build(cases[2], VTK_FLOAT);
    const std::uint32_t bits = 0x7F800001u;
    // Copying the bytes keeps the NaN signalling, where passing it through a floating-point
    // conversion could make it quiet. It overwrites the x of point 0, which is already NaN in this
    // case, so the geometry is otherwise the same.
    std::memcpy(signalling->GetPoints()->GetVoidPointer(0), &bits, sizeof bits);
    ExpectSameCleaning(signalling, "a signalling NaN, float points");
}

// The same faces in a shuffled order, with every point also repeated.
vtkSmartPointer<vtkPolyData> ShuffledOverRepeatedPoints(vtkPolyData* sample) {
    auto shuffled = vtkSmartPointer<vtkPolyData>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    // A deep copy, because points are appended to it below and the sample has to keep its own.
    points->DeepCopy(sample->GetPoints());
    const vtkIdType count = points->GetNumberOfPoints();
    // The copies go in backwards, so the copy of point i sits at 2 * count - 1 - i. With four
    // points, point 3 is appended at index 4 and point 0 at index 7. `count` is read before the
    // loop because the number of points grows inside it.
    for (vtkIdType i = 0; i < count; ++i) points->InsertNextPoint(points->GetPoint(count - 1 - i));
    std::vector<Cell> faces;
    // NewIterator hands its reference to the caller, so TakeSmartPointer adopts it without adding
    // another; a plain smart pointer assignment would leak the iterator.
    auto it = vtk::TakeSmartPointer(sample->GetPolys()->NewIterator());
    for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        it->GetCurrentCell(size, ids);
        Cell face(ids, ids + size);
        // Faces 0, 3, 6 and so on reach their second corner through its copy, so neighbouring
        // faces meet only if equal points merge. With four points, corner 1 becomes 2 * 4 - 1 - 1
        // = 6. The face needs at least two corners.
        if (faces.size() % 3 == 0) face[1] = 2 * count - 1 - face[1];  // its copy
        faces.push_back(face);
    }
    for (std::size_t i = faces.size(); i > 1; --i) std::swap(faces[i - 1], faces[(i * 7919) % i]);
    shuffled->SetPoints(points);
    shuffled->SetPolys(MakeCells(faces));
    return shuffled;
}

TEST(CleanMesh, EqualsVtksCleaningOnLargeMeshesInAnyFaceOrder) {
    vtkSmartPointer<vtkPolyData> sample = meshmark::MakeSampleMesh(44100);
    ExpectSameCleaning(sample, "sample mesh");
    ExpectSameCleaning(ShuffledOverRepeatedPoints(sample), "shuffled faces over repeated points");
}

// A copy of `mesh` whose points `change` rewrites, as doubles or floats.
template <typename Change>
vtkSmartPointer<vtkPolyData> WithPoints(vtkPolyData* mesh, int pointType, Change change) {
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(mesh);
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataType(pointType);
    // SetPoint writes into existing storage and does not grow it, so the size is set first.
    // `change` may move points but has no way to add or remove them, which keeps the copied cells
    // and data valid.
    points->SetNumberOfPoints(mesh->GetNumberOfPoints());
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        double p[3];
        mesh->GetPoint(i, p);
        change(i, p);
        points->SetPoint(i, p);
    }
    copy->SetPoints(points);
    return copy;
}

// The mesh's points under as many faces of no corners as it has faces (a
// damaged file can declare them): the cells hold no id at all.
vtkSmartPointer<vtkPolyData> WithoutCorners(vtkPolyData* mesh) {
    auto faces = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType i = 0; i < mesh->GetNumberOfPolys(); ++i) faces->InsertNextCell(0);
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    // The points are shared with `mesh`, not copied, so writing to them here would change the
    // sample that other cases use.
    copy->SetPoints(mesh->GetPoints());
    copy->SetPolys(faces);
    return copy;
}

// Meshes large enough that every pass splits into eight parts: the cleaning
// must be the filter's whatever the number of threads.
TEST(CleanMesh, EqualsVtksCleaningWithAnyNumberOfThreads) {
    vtkSmartPointer<vtkPolyData> sample = meshmark::MakeSampleMesh(270000);
    // Columns of points (the grid is one unit apart) snapped together in
    // pairs: half the points merge, faces collapse to lines in every part.
    auto snapped = WithPoints(sample, VTK_FLOAT, [](vtkIdType, double p[3]) {
        // x values 0 and 1 both become 0, and 2 and 3 become 2. The height has to be flattened as
        // well, or the two points of a pair could still differ in z and would not merge.
        p[0] = 2 * std::floor(p[0] / 2);
        p[2] = 0;
    });
    auto withPointData = vtkSmartPointer<vtkPolyData>::New();
    withPointData->DeepCopy(snapped);
    auto scalars = vtkSmartPointer<vtkIdTypeArray>::New();
    scalars->SetName("point");
    for (vtkIdType i = 0; i < withPointData->GetNumberOfPoints(); ++i) scalars->InsertNextValue(7 * i);
    withPointData->GetPointData()->SetScalars(scalars);
    const struct {
        const char* what;
        vtkSmartPointer<vtkPolyData> mesh;
        meshmark::ReadPoints points;
    } cases[] = {
        {"faces in order", sample, meshmark::ReadPoints::MayRepeat},
        {"faces in order, points known distinct", sample, meshmark::ReadPoints::Distinct},
        {"shuffled faces over repeated points", ShuffledOverRepeatedPoints(sample), meshmark::ReadPoints::MayRepeat},
        {"every 97th point NaN, double points",
         WithPoints(sample, VTK_DOUBLE, [&](vtkIdType i, double p[3]) { if (i % 97 == 0) p[1] = nan; }),
         meshmark::ReadPoints::MayRepeat},
        {"points snapped together", snapped, meshmark::ReadPoints::MayRepeat},
        {"points snapped together, with point data", withPointData, meshmark::ReadPoints::MayRepeat},
        {"faces of no corners", WithoutCorners(sample), meshmark::ReadPoints::MayRepeat},
    };
    for (const auto& c : cases) {
        // The filter runs once per mesh, outside the thread loop, so all thread counts are held to
        // one and the same reference.
        auto vtk = meshmark::CleanMeshWithVtk(c.mesh);
        const std::string expected = DescribeMesh(vtk->GetOutput());
        for (const unsigned threads : meshmark::testing::kThreadCounts) {
            // This must stay a named object: an unnamed temporary would be destroyed before the
            // cleaning below starts.
            const meshmark::testing::ChosenThreads chosen(threads);
            vtkSmartPointer<vtkPolyData> fast = meshmark::CleanMesh(c.mesh, c.points);
            EXPECT_EQ(MeshDifference(fast, vtk->GetOutput()), "") << c.what << ", " << threads << " threads";
            EXPECT_EQ(DescribeMesh(fast), expected) << c.what << ", " << threads << " threads";
            // Written over a copy that only the cleaning holds.
            auto copy = vtkSmartPointer<vtkPolyData>::New();
            copy->DeepCopy(c.mesh);
            // The move gives up this function's reference, so the cleaning becomes the sole
            // holder. The deep copy before it keeps c.mesh intact for the next thread count.
            vtkSmartPointer<vtkPolyData> over = meshmark::CleanMeshInPlace(std::move(copy), c.points);
            EXPECT_EQ(MeshDifference(over, vtk->GetOutput()), "") << c.what << ", in place, " << threads << " threads";
        }
    }
}

// A mesh that someone else still holds is cleaned beside it, left as it was.
TEST(CleanMesh, InPlaceLeavesAMeshHeldElsewhereAsItWas) {
    auto held = ShuffledOverRepeatedPoints(meshmark::MakeSampleMesh(44100));
    const std::string before = DescribeMesh(held);
    auto vtk = meshmark::CleanMeshWithVtk(held);
    // `held` is passed without a move, so the variable keeps its reference during the call, unlike
    // in the thread test. The text taken beforehand shares no memory with the mesh, so a change to
    // any array it describes would show in the comparison below.
    EXPECT_EQ(MeshDifference(meshmark::CleanMeshInPlace(held), vtk->GetOutput()), "");
    EXPECT_EQ(DescribeMesh(held), before);
}

}  // namespace
