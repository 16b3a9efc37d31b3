#include "tools/embed/mesh_writer.h"

#include <vtkPLYWriter.h>
#include <vtkPolyData.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>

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
    return writer->Write() == 1;
}

}  // namespace

std::optional<MeshFormat> MeshFormatNamed(const std::string& name) {
    if (name == "stl") return MeshFormat::StlBinary;
    if (name == "stl-ascii") return MeshFormat::StlAscii;
    if (name == "ply") return MeshFormat::PlyBinary;
    if (name == "ply-ascii") return MeshFormat::PlyAscii;
    return std::nullopt;
}

bool WriteMesh(vtkPolyData* mesh, const std::string& path, MeshFormat format) {
    switch (format) {
        case MeshFormat::StlBinary: return Write<vtkSTLWriter>(mesh, path, true);
        case MeshFormat::StlAscii: return Write<vtkSTLWriter>(mesh, path, false);
        case MeshFormat::PlyBinary: return Write<vtkPLYWriter>(mesh, path, true);
        case MeshFormat::PlyAscii: return Write<vtkPLYWriter>(mesh, path, false);
    }
    return false;
}

}  // namespace meshmark
