// VTK's own messages, kept instead of shown: its log lines are coloured,
// carry source lines and object addresses, and mean little to a user.
#pragma once

#include <string>
#include <vector>

#include <vtkSmartPointer.h>

class vtkOutputWindow;

namespace meshmark {

// While one lives, VTK's errors and warnings are collected here. VTK's log
// stays off the terminal for good once one has been made. One at a time.
class VtkMessages {
public:
    VtkMessages();
    ~VtkMessages();
    VtkMessages(const VtkMessages&) = delete;
    VtkMessages& operator=(const VtkMessages&) = delete;

    // The first message that says something about the file, without VTK's
    // source position and object address; empty when there was none.
    std::string FirstReason() const;

private:
    vtkSmartPointer<vtkOutputWindow> previous_;
    vtkSmartPointer<vtkOutputWindow> window_;
};

// A message as VTK's output window receives it ("ERROR: In f.cxx, line 7\n
// vtkSTLReader (0x1234): Premature EOF\n\n") as plain text ("Premature EOF");
// empty for the pipeline's own reports of a failed request, which repeat it.
std::string PlainVtkMessage(const std::string& shown);

}  // namespace meshmark
