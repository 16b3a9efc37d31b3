// An error of one of the project's readers, reported through VTK's output
// window as the VTK reader it stands in for reports its own, for whoever
// collects VTK's messages (the command's diagnosis shows the first).
#pragma once

#include <string>

#include <vtkObject.h>
#include <vtkOutputWindow.h>

namespace meshmark {

inline void ReportReadError(const char* sourceFile, int line, const std::string& message) {
    if (vtkObject::GetGlobalWarningDisplay())
        vtkOutputWindowDisplayErrorText(sourceFile, line, message.c_str(), nullptr);
}

}  // namespace meshmark
