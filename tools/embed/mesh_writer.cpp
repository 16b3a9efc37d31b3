/*
 * Picks an output format from a name or a path and writes the mesh in it. Binary STL and PLY go
 * through VTK's writers, the text forms and OBJ through this tool's own. WriteMesh does not look
 * at polygon sizes, so callers ask CornerOrderLoss first: a non-empty answer says why the format
 * does not fit the mesh.
 */
#include "tools/embed/mesh_writer.h"

#include <filesystem>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPLYWriter.h>
#include <vtkPolyData.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>

#include "model/model_type.h"
#include "tools/embed/ascii_writers.h"

namespace meshmark {
namespace {

template <typename Writer>
bool Write(vtkPolyData* mesh, const std::string& path, bool binary) {
    auto writer = vtkSmartPointer<Writer>::New();
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    if (binary) {
        writer->SetFileTypeToBinary();
    } else {
        writer->SetFileTypeToASCII();
    }
    // VTK's PLY writer reports success for a file it could not open.
    if (writer->Write() != 1 || writer->GetErrorCode() != 0) return false;
    std::error_code error;
    // file_size has to run before `error` is read, and the order of && ensures it. The test of
    // `error` is needed because a failed file_size returns the largest unsigned value, which is
    // above zero too.
    return std::filesystem::file_size(std::filesystem::u8path(path), error) > 0 && !error;
}

// VTK's PLY writer appends ".ply" to any other name, "x.PLY" included.
bool WritePly(vtkPolyData* mesh, const std::string& path, bool binary) {
    const std::string suffix = ".ply";
    // The comparison minds case, as VTK's does, so "x.PLY" counts as another name and takes the
    // longer way below.
    const bool named = path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (named) return Write<vtkPLYWriter>(mesh, path, binary);
    // For "x.PLY" the writer gets "x.PLY.ply", a name it leaves alone, and the finished file is
    // then renamed to the one asked for.
    const std::string written = path + suffix;
    namespace fs = std::filesystem;
    std::error_code error;
    // The rename runs only after a successful write. The comma operator performs it first and then
    // yields whether it left `error` clear.
    return Write<vtkPLYWriter>(mesh, written, binary) &&
           (fs::rename(fs::u8path(written), fs::u8path(path), error), !error);
}

}  // namespace

// Names must match exactly, in lower case; for any other the caller gets nullopt.
std::optional<MeshFormat> MeshFormatNamed(const std::string& name) {
    if (name == "stl") return MeshFormat::StlBinary;
    if (name == "stl-ascii") return MeshFormat::StlAscii;
    if (name == "ply") return MeshFormat::PlyBinary;
    if (name == "ply-ascii") return MeshFormat::PlyAscii;
    if (name == "obj") return MeshFormat::Obj;
    return std::nullopt;
}

std::optional<MeshFormat> MeshFormatForPath(const std::string& path, bool ascii) {
    switch (ModelTypeOfPath(path)) {
        case ModelType::Stl: return ascii ? MeshFormat::StlAscii : MeshFormat::StlBinary;
        case ModelType::Ply: return ascii ? MeshFormat::PlyAscii : MeshFormat::PlyBinary;
        // OBJ has a single form here, so `ascii` makes no difference to it.
        case ModelType::Obj: return MeshFormat::Obj;
        case ModelType::Unsupported: break;
    }
    return std::nullopt;
}

std::string CornerOrderLoss(vtkPolyData* mesh, MeshFormat format) {
    // An empty string means no loss: the PLY and OBJ forms are not limited to three corners.
    if (format != MeshFormat::StlBinary && format != MeshFormat::StlAscii) return {};
    // STL holds triangles only: VTK's writer would split larger polygons.
    vtkIdType larger = 0;
    auto polygons = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polygons->GoToFirstCell(); !polygons->IsDoneWithTraversal(); polygons->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        polygons->GetCurrentCell(size, ids);
        // The comparison adds 0 or 1, so this counts polygons and not their extra corners: sizes
        // 3, 4 and 6 give 2.
        larger += size > 3;
    }
    if (larger == 0) return {};
    return "STL holds triangles only, and " + std::to_string(larger) +
           " polygons have more corners; write PLY or OBJ instead";
}

// `obj` matters for the OBJ format only; the other writers do not get it.
bool WriteMesh(vtkPolyData* mesh, const std::string& path, MeshFormat format, const ObjStyle& obj) {
    switch (format) {
        case MeshFormat::StlBinary: return Write<vtkSTLWriter>(mesh, path, true);
        case MeshFormat::StlAscii: return WriteStlAscii(mesh, path);
        case MeshFormat::PlyBinary: return WritePly(mesh, path, true);
        case MeshFormat::PlyAscii: return WritePlyAscii(mesh, path);
        case MeshFormat::Obj: return WriteObj(mesh, path, obj);
    }
    // Reached only for a value that is none of the enumerators; nothing has been written then.
    return false;
}

}  // namespace meshmark
