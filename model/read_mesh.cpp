#include "model/read_mesh.h"

#include <vtkPLYReader.h>
#include <vtkSTLReader.h>

#include "model/cell_ids.h"
#include "model/ply_precheck.h"
#include "model/stl_precheck.h"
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

vtkSmartPointer<vtkAlgorithm> RunChosenReader(ModelType type, const std::string& utf8Path) {
    switch (type) {
        case ModelType::Stl:
            if (!StlFileIsSafe(utf8Path)) return nullptr;
            return RunStlReader(utf8Path);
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
    // Before any reader or pre-check opens it: a FIFO or a device would never end.
    if (platform::IsRegularFile(utf8Path)) read.reader = RunChosenReader(type, utf8Path);
    if (read.reader != nullptr) {
        read.mesh = vtkPolyData::SafeDownCast(read.reader->GetOutputDataObject(0));
    }
    if (read.mesh == nullptr || !CellIdsInRange(read.mesh)) {
        read.mesh = vtkSmartPointer<vtkPolyData>::New();
    }
    return read;
}

}  // namespace meshmark
