// libFuzzer target: arbitrary bytes loaded as a PLY file and as an STL file,
// each through ReadMesh (pre-check, VTK's reader, cell id check) and then the
// cleaning, as model loading does. VTK is not instrumented, so within it only
// crashes, aborts, bad frees, hangs and memory blow-ups show; any of them
// after the pre-check let the file through is a finding. Besides those, a
// cleaned mesh that names points it does not have is one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <vtkCleanPolyData.h>
#include <vtkLogger.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "model/cell_ids.h"
#include "model/load_model.h"
#include "model/read_mesh.h"

namespace {

// Reports are still built and delivered, only not shown.
class SilentOutputWindow : public vtkOutputWindow {
public:
    static SilentOutputWindow* New();
    vtkTypeMacro(SilentOutputWindow, vtkOutputWindow);
    void DisplayText(const char*) override {}
};
vtkStandardNewMacro(SilentOutputWindow);

std::string InputPath() {
    const char* folder = std::getenv("TMPDIR");
    // One file per process, so that parallel fuzzing jobs do not share it.
    // The readers go by content, not by the name's suffix.
    return std::string(folder != nullptr ? folder : "/tmp") + "/meshmark-model-fuzz-" +
           std::to_string(getpid()) + ".bin";
}

void Load(meshmark::ModelType type, const std::string& path) {
    const meshmark::MeshRead read = meshmark::ReadMesh(type, path);
    auto cleaner = meshmark::CleanMesh(read.mesh);
    if (!meshmark::CellIdsInRange(cleaner->GetOutput())) {
        std::fprintf(stderr, "broken output: a cleaned cell names a point outside the point set\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
    auto window = vtkSmartPointer<SilentOutputWindow>::New();
    vtkOutputWindow::SetInstance(window);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = InputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    // Both readers on every input, so that every corpus entry is a plain
    // model file; each pre-check turns the other kind away cheaply.
    Load(meshmark::ModelType::Ply, path);
    Load(meshmark::ModelType::Stl, path);
    return 0;
}
