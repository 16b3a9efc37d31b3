// The stages of the library's model loading one by one, so that a tool can
// show what each of them made of a file, and say in words what stopped it.
#pragma once

#include <string>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "model/model_type.h"
#include "model/read_mesh.h"

namespace meshmark {

struct ModelStages {
    ModelType type = ModelType::Unsupported;
    // Where loading stopped ("type", "file", "reading", "cleaning") and why,
    // in the user's terms; both empty when the mesh goes on to detection.
    std::string stoppedAt;
    std::string problem;
    MeshRead read;                          // set unless the type is unsupported (empty when not read)
    vtkSmartPointer<vtkPolyData> cleaned;   // likewise
    bool enoughPoints = false;  // what LoadModel requires to go on
};

// The same steps, in the same order, as LoadModel, with the file examined
// first and the reason of a refused read worked out after it. VTK's own
// messages are kept off the terminal; the first of them is the reason of a
// read that gives nothing.
ModelStages LoadModelStages(const std::string& utf8Path);

}  // namespace meshmark
