// Model loading: read the file, clean the mesh, and check its size.
#pragma once

#include <string>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "model/clean_mesh.h"
#include "model/model_type.h"

namespace meshmark {

enum class ModelLoadStatus { Loaded, UnsupportedType, TooFewPoints };

struct LoadedModel {
    ModelLoadStatus status = ModelLoadStatus::TooFewPoints;
    vtkSmartPointer<vtkPolyData> mesh;  // the cleaned mesh; set only when Loaded
};

// The number of points of a mesh as the size check counts them.
int CountedPoints(vtkPolyData* mesh);

// The size check of LoadModel, on its own for diagnostics.
bool HasEnoughPoints(vtkPolyData* cleaned);

// UnsupportedType is decided from the path alone, before any file is touched.
// The mesh is cleaned as VTK's filter with its default settings cleans it (see
// clean_mesh.h) and accepted only with more than kMinPointCount points.
LoadedModel LoadModel(const std::string& utf8Path);
// The same with the reader of `type`, for a file whose path does not end in
// its type (an unnamed file read by its /proc/self/fd name).
LoadedModel LoadModel(ModelType type, const std::string& utf8Path);

}  // namespace meshmark
