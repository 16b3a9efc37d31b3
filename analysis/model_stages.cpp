/*
 * Walks a path through the type check, the file check, reading and cleaning, and keeps in one
 * ModelStages what each step made and the first reason to stop. Only an unsupported type ends the
 * walk early. A file refused later still goes through cleaning and the point count.
 */
#include "analysis/model_stages.h"

#include <filesystem>
#include <system_error>

#include "analysis/file_problem.h"
#include "analysis/vtk_messages.h"
#include "common/constants.h"
#include "model/load_model.h"

namespace meshmark {
namespace {

void Stop(ModelStages& stages, const char* stage, const std::string& problem) {
    stages.stoppedAt = stage;
    stages.problem = problem;
}

// Why a read gave no mesh to clean, or an empty string when it gave one.
std::string ReadProblem(const ModelStages& stages, const std::string& vtkReason) {
    const char* type = ModelTypeName(stages.type);
    // Tested first: when nothing read the file, neither the point count nor VTK's messages can
    // explain it.
    if (stages.read.readBy == nullptr) return std::string("damaged: refused before reading, as not a sound ") + type + " file";
    if (stages.read.mesh->GetNumberOfPoints() > 0) return "";
    // Only VTK's readers leave an output of their own beside the checked mesh.
    auto* output = stages.read.reader != nullptr
                       ? vtkPolyData::SafeDownCast(stages.read.reader->GetOutputDataObject(0))
                       : nullptr;
    // The reader found points but the checked mesh has none, so the file is damaged rather than
    // empty.
    if (output != nullptr && output->GetNumberOfPoints() > 0) {
        return "damaged: its cells name points the file does not have";
    }
    if (!vtkReason.empty()) return std::string("no points read; the ") + type + " reader says: " + vtkReason;
    if (stages.type == ModelType::Obj) return "no points read: it holds no vertex lines ('v x y z')";
    return std::string("no points read: it holds no ") + type + " mesh";
}

}  // namespace

ModelStages LoadModelStages(const std::string& utf8Path) {
    ModelStages stages;
    stages.type = ModelTypeOfPath(utf8Path);
    if (stages.type == ModelType::Unsupported) {
        std::error_code error;
        const bool exists = std::filesystem::exists(std::filesystem::u8path(utf8Path), error);
        // A missing file leaves `error` clear, so "no such file" is said only when the lookup
        // succeeded and found nothing. A lookup that itself failed gets the message about names.
        Stop(stages, "type", exists || error ? "extraction reads only names ending in OBJ/obj, STL/stl or PLY/ply"
                                             : "no such file or folder");
        return stages;
    }
    // Must exist before the file is examined and read, or VTK's messages would miss the collection
    // that FirstReason searches below.
    const VtkMessages messages;
    std::string readProblem;
    if (const std::string problem = FileProblem(utf8Path); !problem.empty()) {
        Stop(stages, "file", problem);
        stages.read.mesh = vtkSmartPointer<vtkPolyData>::New();  // what a reader would make of it
    } else {
        stages.read = ReadMesh(stages.type, utf8Path);
        // The reading refused the file: its reader said why.
        const std::string damage = stages.read.readBy == nullptr ? FileDamage(stages.read.refusal) : "";
        if (!damage.empty()) {
            Stop(stages, "file", damage);
        } else {
            readProblem = ReadProblem(stages, messages.FirstReason());
        }
    }
    stages.cleaned = CleanMesh(stages.read.mesh);
    stages.enoughPoints = HasEnoughPoints(stages.cleaned);
    // Comes before the point count because a read without points fails that too, and "too few
    // points: 0" would hide the real cause.
    if (!readProblem.empty()) {
        Stop(stages, "reading", readProblem);
    } else if (stages.stoppedAt.empty() && !stages.enoughPoints) {
        Stop(stages, "cleaning", "too few points: " + std::to_string(CountedPoints(stages.cleaned)) +
                                     " after cleaning; extraction needs more than " + std::to_string(kMinPointCount));
    }
    return stages;
}

}  // namespace meshmark
