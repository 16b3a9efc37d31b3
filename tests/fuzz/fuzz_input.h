// What the fuzz targets share: VTK kept quiet, and each input written to a
// file for the readers, which take only file names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <vtkLogger.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkSmartPointer.h>

namespace meshmark::fuzzing {

// Reports are still built and delivered, only not shown.
class SilentOutputWindow : public vtkOutputWindow {
public:
    static SilentOutputWindow* New() {
        VTK_STANDARD_NEW_BODY(SilentOutputWindow);
    }
    vtkTypeMacro(SilentOutputWindow, vtkOutputWindow);
    void DisplayText(const char*) override {}
};

inline void SilenceVtk() {
    vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
    vtkOutputWindow::SetInstance(vtkSmartPointer<SilentOutputWindow>::New());
}

// Writes the input to this process's own file (parallel fuzzing jobs must not
// share one) and returns its path.
inline const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const char* suffix) {
    static const std::string path = [suffix] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr ? folder : "/tmp") + "/meshmark-fuzz-" + std::to_string(getpid()) +
               suffix;
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

}  // namespace meshmark::fuzzing
