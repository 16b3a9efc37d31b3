// Model loading: read the file, clean the mesh, and check its size.
#pragma once

#include <string>

#include <vtkAlgorithm.h>
#include <vtkCleanPolyData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

enum class ModelLoadStatus { Loaded, UnsupportedType, TooFewPoints };

struct LoadedModel {
    ModelLoadStatus status = ModelLoadStatus::TooFewPoints;
    vtkSmartPointer<vtkAlgorithm> reader;
    vtkSmartPointer<vtkCleanPolyData> cleaner;
    vtkPolyData* mesh = nullptr;  // the cleaner's output; set only when Loaded
};

// The number of points of a mesh as the size check counts them.
int CountedPoints(vtkPolyData* mesh);

// The steps of LoadModel after the read, on their own for diagnostics: VTK's
// cleaning with its default settings, and the size check of its output.
vtkSmartPointer<vtkCleanPolyData> CleanMesh(vtkPolyData* read);
bool HasEnoughPoints(vtkPolyData* cleaned);

// UnsupportedType is decided from the path alone, before any file is touched.
// The mesh is cleaned with VTK's default settings and accepted only with more
// than kMinPointCount points.
LoadedModel LoadModel(const std::string& utf8Path);

}  // namespace meshmark
