#include "model/read_mesh.h"

#include <vtkPLYReader.h>
#include <vtkSTLReader.h>

#include "model/cell_ids.h"
#include "model/ply_precheck.h"
#include "model/stl_precheck.h"
#include "vtkExt/vtkOBJReader2.h"

namespace meshmark {
namespace {

template <typename Reader>
vtkSmartPointer<vtkAlgorithm> RunReader(const std::string& utf8Path) {
    auto reader = vtkSmartPointer<Reader>::New();
    reader->SetFileName(utf8Path.c_str());
    reader->Update();
    return reader;
}

vtkSmartPointer<vtkAlgorithm> RunChosenReader(ModelType type, const std::string& utf8Path) {
    switch (type) {
        case ModelType::Stl:
            if (!StlFileIsSafe(utf8Path)) return nullptr;
            return RunReader<vtkSTLReader>(utf8Path);
        case ModelType::Ply:
            if (!PlyFileIsSafe(utf8Path)) return nullptr;
            return RunReader<vtkPLYReader>(utf8Path);
        case ModelType::Obj: return RunReader<vtkOBJReader2>(utf8Path);
        case ModelType::Unsupported: break;
    }
    return nullptr;
}

}  // namespace

MeshRead ReadMesh(ModelType type, const std::string& utf8Path) {
    MeshRead read;
    read.reader = RunChosenReader(type, utf8Path);
    if (read.reader != nullptr) {
        read.mesh = vtkPolyData::SafeDownCast(read.reader->GetOutputDataObject(0));
    }
    if (read.mesh == nullptr || !CellIdsInRange(read.mesh)) {
        read.mesh = vtkSmartPointer<vtkPolyData>::New();
    }
    return read;
}

}  // namespace meshmark
