// Reading a model file with the reader its type asks for.
#pragma once

#include <string>

#include <vtkAlgorithm.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "model/model_type.h"

namespace meshmark {

struct MeshRead {
    vtkSmartPointer<vtkAlgorithm> reader;  // null when the file was refused unread
    vtkSmartPointer<vtkPolyData> mesh;     // never null; empty when nothing usable was read
};

// Whatever the reader delivers goes on, complete, partial or empty. A file that
// would crash or hang a reader, or a read that names points it does not have,
// gives an empty mesh instead.
MeshRead ReadMesh(ModelType type, const std::string& utf8Path);

}  // namespace meshmark
