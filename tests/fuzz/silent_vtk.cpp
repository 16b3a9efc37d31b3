// The start of every fuzz target that runs VTK: its messages are kept off
// the terminal, where thousands of rejected inputs would bury a finding.
#include <vtkLogger.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkSmartPointer.h>

namespace {

// Reports are still built and delivered, only not shown.
class SilentOutputWindow : public vtkOutputWindow {
public:
    static SilentOutputWindow* New() {
        VTK_STANDARD_NEW_BODY(SilentOutputWindow);
    }
    vtkTypeMacro(SilentOutputWindow, vtkOutputWindow);
    void DisplayText(const char*) override {}
};

void SilenceVtk() {
    vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
    vtkOutputWindow::SetInstance(vtkSmartPointer<SilentOutputWindow>::New());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SilenceVtk();
    return 0;
}
