/*
 * Loads a model stage by stage; a path of unsupported type returns after the first stage, with the
 * later fields as ModelStages constructs them.
 */
#include "tools/meshmark/model_stages.h"

#include "model/load_model.h"

namespace meshmark::cli {

ModelStages LoadModelStages(const std::string& utf8Path) {
    ModelStages stages;
    stages.type = ModelTypeOfPath(utf8Path);
    if (stages.type == ModelType::Unsupported) return stages;
    stages.read = ReadMesh(stages.type, utf8Path);
    stages.cleaned = CleanMesh(stages.read.mesh);
    stages.enoughPoints = HasEnoughPoints(stages.cleaned);
    return stages;
}

}  // namespace meshmark::cli
