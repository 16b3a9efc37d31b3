/*
 * Chooses an output format by option name or file path, tells whether it can hold the mesh's
 * polygons, and passes the mesh to that format's writer. The loss check is separate from writing
 * and WriteMesh does not call it, so a caller runs it first when the target is STL. The path
 * overload opens the file and relies on the stream overload for the contents.
 */
#include "marking/mesh_writer.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "model/model_type.h"
#include "marking/ply_writer.h"
#include "marking/stl_writer.h"

namespace meshmark {

// The match is exact and case-sensitive; other names give no format.
std::optional<MeshFormat> MeshFormatNamed(const std::string& name) {
    if (name == "stl") return MeshFormat::StlBinary;
    if (name == "stl-ascii") return MeshFormat::StlAscii;
    if (name == "ply") return MeshFormat::PlyBinary;
    if (name == "ply-ascii") return MeshFormat::PlyAscii;
    if (name == "obj") return MeshFormat::Obj;
    return std::nullopt;
}

// `ascii` makes no difference for OBJ, which has a single form here.
std::optional<MeshFormat> MeshFormatForPath(const std::string& path, bool ascii) {
    switch (ModelTypeOfPath(path)) {
        case ModelType::Stl: return ascii ? MeshFormat::StlAscii : MeshFormat::StlBinary;
        case ModelType::Ply: return ascii ? MeshFormat::PlyAscii : MeshFormat::PlyBinary;
        case ModelType::Obj: return MeshFormat::Obj;
        case ModelType::Unsupported: break;
    }
    return std::nullopt;
}

std::string CornerOrderLoss(vtkPolyData* mesh, MeshFormat format) {
    // An empty string means no loss, which holds for PLY and OBJ whatever the polygon sizes.
    if (format != MeshFormat::StlBinary && format != MeshFormat::StlAscii) return {};
    // STL holds triangles only: VTK's writer would split larger polygons.
    vtkIdType larger = 0;
    auto polygons = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polygons->GoToFirstCell(); !polygons->IsDoneWithTraversal(); polygons->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        polygons->GetCurrentCell(size, ids);
        // The comparison adds 1 for each cell of four or more corners; the total goes into the
        // message.
        larger += size > 3;
    }
    if (larger == 0) return {};
    return "STL holds triangles only, and " + std::to_string(larger) +
           " polygons have more corners; write PLY or OBJ instead, or give --triangulate";
}

bool WriteMesh(vtkPolyData* mesh, std::FILE* out, MeshFormat format, const ObjStyle& obj) {
    switch (format) {
        case MeshFormat::StlBinary: return WriteStlBinary(mesh, out);
        case MeshFormat::StlAscii: return WriteStlAscii(mesh, out);
        case MeshFormat::PlyBinary: return WritePlyBinary(mesh, out);
        case MeshFormat::PlyAscii: return WritePlyAscii(mesh, out);
        case MeshFormat::Obj: return WriteObj(mesh, out, obj);
    }
    return false;
}

bool WriteMesh(vtkPolyData* mesh, const std::string& path, MeshFormat format, const ObjStyle& obj) {
    std::FILE* out = CreateBinaryFile(path);
    if (out == nullptr) return false;
    // Output is buffered, so a full disk may show only at the flush; a failed write skips it.
    const bool written = WriteMesh(mesh, out, format, obj) && std::fflush(out) == 0;
    // fclose stands first so that the file is closed even after a failed write; with `written`
    // first, && would skip it. Its own failure also makes the result false.
    return std::fclose(out) == 0 && written;
}

}  // namespace meshmark
