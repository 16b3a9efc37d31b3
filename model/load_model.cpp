/*
 * Picks a reader by type, has the mesh it reads cleaned in place and judges the cleaned result, so
 * a mesh that cleaning shrinks to kMinPointCount points or fewer is refused.
 */
#include "model/load_model.h"

#include <cstdint>
#include <utility>

#include <vtkPoints.h>

#include "common/constants.h"
#include "model/model_type.h"
#include "model/read_mesh.h"

namespace meshmark {

int CountedPoints(vtkPolyData* mesh) {
    vtkPoints* points = mesh->GetPoints();
    return points == nullptr ? 0 : static_cast<std::int32_t>(points->GetNumberOfPoints());
}

bool HasEnoughPoints(vtkPolyData* cleaned) { return CountedPoints(cleaned) > kMinPointCount; }

LoadedModel LoadModel(const std::string& utf8Path) { return LoadModel(ModelTypeOfPath(utf8Path), utf8Path); }

LoadedModel LoadModel(ModelType type, const std::string& utf8Path) {
    LoadedModel model;
    if (type == ModelType::Unsupported) {
        model.status = ModelLoadStatus::UnsupportedType;
        return model;
    }
    MeshRead read = ReadMesh(type, utf8Path);
    const ReadPoints points = read.distinctPoints ? ReadPoints::Distinct : ReadPoints::MayRepeat;
    // The reader lets go of its output, so that the cleaning may write over it.
    read.reader = nullptr;
    vtkSmartPointer<vtkPolyData> cleaned = CleanMeshInPlace(std::move(read.mesh), points);
    // The model still holds its defaults here, TooFewPoints and a null mesh; a mesh without a
    // points object takes the same path, as CountedPoints gives 0 for it.
    if (!HasEnoughPoints(cleaned)) return model;

    model.status = ModelLoadStatus::Loaded;
    model.mesh = cleaned;
    return model;
}

}  // namespace meshmark
