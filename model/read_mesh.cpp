#include "model/read_mesh.h"

#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSTLReader.h>

#include "model/cell_ids.h"
#include "model/ply_precheck.h"
#include "model/stl_precheck.h"
#include "model/stl_reader.h"
#include "platform/regular_file.h"
#include "vtkExt/vtkExactMergePoints.h"
#include "vtkExt/vtkOBJReader2.h"

namespace meshmark {
namespace {

template <typename Reader>
vtkSmartPointer<vtkAlgorithm> RunReader(vtkSmartPointer<Reader> reader, const std::string& utf8Path) {
    reader->SetFileName(utf8Path.c_str());
    reader->Update();
    return reader;
}

template <typename Reader>
vtkSmartPointer<vtkAlgorithm> RunReader(const std::string& utf8Path) {
    return RunReader(vtkSmartPointer<Reader>::New(), utf8Path);
}

// The STL reader merges the corners of its triangles into points; the same
// points as with its default locator, without its worst case.
vtkSmartPointer<vtkAlgorithm> RunStlReader(const std::string& utf8Path) {
    auto reader = vtkSmartPointer<vtkSTLReader>::New();
    reader->SetLocator(vtkSmartPointer<vtkExactMergePoints>::New());
    return RunReader(reader, utf8Path);
}

MeshRead VtkRead(vtkSmartPointer<vtkAlgorithm> reader) {
    MeshRead read;
    read.reader = reader;
    read.mesh = vtkPolyData::SafeDownCast(reader->GetOutputDataObject(0));
    read.readBy = reader->GetClassName();
    return read;
}

// VTK's readers behind their guards, for the files the fast readers leave to
// them and for the VTK path.
MeshRead VtkStl(const std::string& utf8Path) {
    return StlFileIsSafe(utf8Path) ? VtkRead(RunStlReader(utf8Path)) : MeshRead();
}

MeshRead VtkPly(const std::string& utf8Path) {
    return PlyFileIsSafe(utf8Path) ? VtkRead(RunReader<vtkPLYReader>(utf8Path)) : MeshRead();
}

MeshRead FastPly(const std::string& utf8Path) {
    PlyMesh content;
    if (!PlyFileProblem(utf8Path, &content).empty()) return {};
    if (content.points == nullptr) return VtkRead(RunReader<vtkPLYReader>(utf8Path));
    MeshRead read;
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(content.points);
    read.mesh = vtkSmartPointer<vtkPolyData>::New();
    read.mesh->SetPoints(points);
    // In the order VTK's reader adds them.
    if (content.colours != nullptr) read.mesh->GetPointData()->SetScalars(content.colours);
    if (content.normals != nullptr) read.mesh->GetPointData()->SetNormals(content.normals);
    if (content.textureCoordinates != nullptr) read.mesh->GetPointData()->SetTCoords(content.textureCoordinates);
    if (content.polys != nullptr) read.mesh->SetPolys(content.polys);
    read.readBy = "meshmark's binary PLY reader";
    return read;
}

MeshRead FastStl(const std::string& utf8Path) {
    MeshRead read;
    read.mesh = ReadBinaryStl(utf8Path);
    if (read.mesh == nullptr) return VtkStl(utf8Path);
    read.readBy = "meshmark's binary STL reader";
    return read;
}

MeshRead ChosenRead(ModelType type, const std::string& utf8Path, ReadPath path) {
    switch (type) {
        case ModelType::Stl:
            return path == ReadPath::Fast ? FastStl(utf8Path) : VtkStl(utf8Path);
        case ModelType::Ply:
            return path == ReadPath::Fast ? FastPly(utf8Path) : VtkPly(utf8Path);
        case ModelType::Obj: return VtkRead(RunReader<vtkOBJReader2>(utf8Path));
        case ModelType::Unsupported: break;
    }
    return {};
}

}  // namespace

MeshRead ReadMesh(ModelType type, const std::string& utf8Path, ReadPath path) {
    MeshRead read;
    // Before any reader or pre-check opens it: a FIFO or a device would never end.
    if (platform::IsRegularFile(utf8Path)) read = ChosenRead(type, utf8Path, path);
    // The fast readers check every id as they store it.
    if (read.mesh == nullptr || (read.reader != nullptr && !CellIdsInRange(read.mesh))) {
        read.mesh = vtkSmartPointer<vtkPolyData>::New();
    }
    return read;
}

}  // namespace meshmark
