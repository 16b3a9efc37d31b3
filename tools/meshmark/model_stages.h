// The stages of the library's model loading one by one, so that a tool can
// show what each of them made of a file.
#pragma once

#include <string>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "model/model_type.h"
#include "model/read_mesh.h"

namespace meshmark::cli {

struct ModelStages {
    ModelType type = ModelType::Unsupported;
    MeshRead read;                               // set unless the type is unsupported
    vtkSmartPointer<vtkPolyData> cleaned;         // likewise
    bool enoughPoints = false;  // what LoadModel requires to go on
};

// The same steps, in the same order, as LoadModel.
ModelStages LoadModelStages(const std::string& utf8Path);

}  // namespace meshmark::cli
