#include "model/load_model.h"

#include <cstdint>

#include <vtkPoints.h>

#include "common/constants.h"
#include "model/model_type.h"
#include "model/read_mesh.h"
#include "vtkExt/vtkExactMergePoints.h"

namespace meshmark {

int CountedPoints(vtkPolyData* mesh) {
    vtkPoints* points = mesh->GetPoints();
    return points == nullptr ? 0 : static_cast<std::int32_t>(points->GetNumberOfPoints());
}

vtkSmartPointer<vtkCleanPolyData> CleanMesh(vtkPolyData* read) {
    auto cleaner = vtkSmartPointer<vtkCleanPolyData>::New();
    // Merges exactly the points that its default vtkMergePoints merges, in
    // time that does not depend on where the points lie.
    cleaner->SetLocator(vtkSmartPointer<vtkExactMergePoints>::New());
    cleaner->SetInputData(read);
    cleaner->Update();
    return cleaner;
}

bool HasEnoughPoints(vtkPolyData* cleaned) { return CountedPoints(cleaned) > kMinPointCount; }

LoadedModel LoadModel(const std::string& utf8Path) {
    LoadedModel model;
    const ModelType type = ModelTypeOfPath(utf8Path);
    if (type == ModelType::Unsupported) {
        model.status = ModelLoadStatus::UnsupportedType;
        return model;
    }
    const MeshRead read = ReadMesh(type, utf8Path);
    auto cleaner = CleanMesh(read.mesh);
    if (!HasEnoughPoints(cleaner->GetOutput())) return model;

    model.status = ModelLoadStatus::Loaded;
    model.reader = read.reader;
    model.cleaner = cleaner;
    model.mesh = cleaner->GetOutput();
    return model;
}

}  // namespace meshmark
