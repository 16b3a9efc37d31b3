#include "tools/meshmark/group_colours.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkMath.h>
#include <vtkPLYWriter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include "analysis/vtk_messages.h"
#include "marking/pending_file.h"

namespace meshmark::cli {
namespace {

// The marker's half width: a share of the model's bounding box diagonal, so
// that it shows from afar on a model of any size.
constexpr double kMarkerShareOfDiagonal = 0.02;

// Half the distance from the reference point to the corner of the first
// group farthest from it: about the size of the nearest faces, for a model
// whose bounds are not finite.
double NearFacesSize(vtkPolyData* mesh, const GroupTable& table, const double centre[3]) {
    double size = 0;
    vtkCellArray* polygons = mesh->GetPolys();
    for (const std::vector<std::int64_t>& group : table) {
        for (const std::int64_t index : group) {
            vtkIdType count;
            const vtkIdType* ids;
            polygons->GetCellAtId(index, count, ids);
            for (vtkIdType k = 0; k < count; ++k) {
                double p[3];
                mesh->GetPoint(ids[k], p);
                const double d = std::sqrt(vtkMath::Distance2BetweenPoints(p, centre));
                if (std::isfinite(d)) size = std::max(size, d);
            }
        }
        if (size > 0) break;
    }
    return size > 0 ? size / 2 : 1.0;
}

double MarkerSize(vtkPolyData* mesh, const GroupTable& table, const double centre[3]) {
    double bounds[6];
    mesh->GetBounds(bounds);
    const double diagonal = std::sqrt((bounds[1] - bounds[0]) * (bounds[1] - bounds[0]) +
                                      (bounds[3] - bounds[2]) * (bounds[3] - bounds[2]) +
                                      (bounds[5] - bounds[4]) * (bounds[5] - bounds[4]));
    const double size = kMarkerShareOfDiagonal * diagonal;
    return std::isfinite(size) && size > 0 ? size : NearFacesSize(mesh, table, centre);
}

}  // namespace

Colour GroupColour(std::size_t group, char decided) {
    const bool light = group % 2 == 1;
    switch (decided) {
        case '0': return light ? Colour{140, 190, 230} : Colour{31, 119, 180};
        case '1': return light ? Colour{255, 195, 130} : Colour{230, 110, 0};
        default: return light ? Colour{240, 130, 130} : Colour{200, 30, 30};
    }
}

bool WriteGroupColours(vtkPolyData* mesh, const GroupTable& table, const std::string& coded,
                       std::int64_t referencePointId, const std::string& utf8Path, std::string& reason) {
    const vtkIdType polygonCount = mesh->GetNumberOfPolys();
    auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
    colours->SetName("RGB");
    colours->SetNumberOfComponents(3);
    colours->SetNumberOfTuples(polygonCount + 8);
    for (vtkIdType i = 0; i < polygonCount; ++i) colours->SetTypedTuple(i, kUngroupedColour.data());
    // A polygon listed in several groups votes in the last, as in the voting.
    for (std::size_t g = 0; g < table.size(); ++g) {
        const Colour colour = GroupColour(g, g < coded.size() ? coded[g] : 'X');
        for (const std::int64_t index : table[g]) {
            if (index >= 0 && index < polygonCount) colours->SetTypedTuple(index, colour.data());
        }
    }

    auto points = vtkSmartPointer<vtkPoints>::New();
    points->DeepCopy(mesh->GetPoints());
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    polygons->DeepCopy(mesh->GetPolys());

    double centre[3];
    mesh->GetPoint(referencePointId, centre);
    const double r = MarkerSize(mesh, table, centre);
    vtkIdType corner[6];
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = 0; sign < 2; ++sign) {
            double p[3] = {centre[0], centre[1], centre[2]};
            p[axis] += sign == 0 ? r : -r;
            corner[axis * 2 + sign] = points->InsertNextPoint(p);
        }
    }
    // +x -x +y -y +z -z: the eight faces of the octahedron.
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) {
            for (int z = 0; z < 2; ++z) {
                const vtkIdType face[3] = {corner[x], corner[2 + y], corner[4 + z]};
                polygons->InsertNextCell(3, face);
            }
        }
    }
    for (vtkIdType i = polygonCount; i < polygonCount + 8; ++i) colours->SetTypedTuple(i, kReferenceColour.data());

    auto picture = vtkSmartPointer<vtkPolyData>::New();
    picture->SetPoints(points);
    picture->SetPolys(polygons);
    picture->GetCellData()->AddArray(colours);
    // VTK's PLY writer does not tell a file it could not open, nor why, and
    // adds ".ply" to a name without it: the picture is written beside its
    // place under a name of its own and renamed there only when it exists.
    PendingFile pending(utf8Path, ".ply");
    const VtkMessages quiet;  // the caller reports a file that cannot be written
    auto writer = vtkSmartPointer<vtkPLYWriter>::New();
    writer->SetInputData(picture);
    writer->SetFileName(pending.path().c_str());
    writer->SetFileTypeToBinary();
    writer->SetArrayName("RGB");
    writer->Write();
    std::error_code error;
    if (writer->GetErrorCode() != 0 || std::filesystem::file_size(std::filesystem::u8path(pending.path()), error) == 0 ||
        error) {
        // Why, as creating a file in its place is refused (VTK's string output does not reach its caller in 9.1).
        PendingFile probe(utf8Path, ".ply");
        if (probe.Create(reason)) reason = "the PLY writer wrote nothing";
        return false;
    }
    return pending.Commit(reason);
}

}  // namespace meshmark::cli
