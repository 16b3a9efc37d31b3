// libFuzzer target: vtkOBJReader2 on arbitrary bytes, then the cleaning that
// model loading applies to its output. Besides crashes and sanitizer reports,
// an output that names points it does not have, or attaches an array shorter
// than its points, is a finding: later stages would read past either.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkLogger.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "model/cell_ids.h"
#include "vtkExt/vtkOBJReader2.h"

namespace {

// Reports are still built and delivered, only not shown.
class SilentOutputWindow : public vtkOutputWindow {
public:
    static SilentOutputWindow* New();
    vtkTypeMacro(SilentOutputWindow, vtkOutputWindow);
    void DisplayText(const char*) override {}
    void DisplayErrorText(const char* text) override { reports += text[0] != '\0'; }

    long reports = 0;
};
vtkStandardNewMacro(SilentOutputWindow);

std::string InputPath() {
    const char* folder = std::getenv("TMPDIR");
    // One file per process, so that parallel fuzzing jobs do not share it.
    return std::string(folder != nullptr ? folder : "/tmp") + "/meshmark-obj-fuzz-" +
           std::to_string(getpid()) + ".obj";
}

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken output: %s\n", what);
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

    auto reader = vtkSmartPointer<vtkOBJReader2>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkPolyData* output = reader->GetOutput();

    Require(meshmark::CellIdsInRange(output), "a cell names a point outside the point set");
    const vtkIdType points = output->GetNumberOfPoints();
    for (vtkDataArray* array : {output->GetPointData()->GetTCoords(), output->GetPointData()->GetNormals()}) {
        Require(array == nullptr || array->GetNumberOfTuples() >= points, "an attached array is short");
    }

    auto cleaner = vtkSmartPointer<vtkCleanPolyData>::New();
    cleaner->SetInputData(output);
    cleaner->Update();
    return 0;
}
