/*
 * Puts a collecting window in the place of VTK's process-wide output window and restores the
 * earlier one on destruction. Messages are stored raw, in order of arrival, and cleaned only when
 * FirstReason looks for one worth showing.
 */
#include "analysis/vtk_messages.h"

#include <regex>

#include <vtkLogger.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>

namespace meshmark {
namespace {

class CollectingWindow : public vtkOutputWindow {
public:
    static CollectingWindow* New();
    vtkTypeMacro(CollectingWindow, vtkOutputWindow);
    void DisplayText(const char* text) override { messages.emplace_back(text != nullptr ? text : ""); }

    std::vector<std::string> messages;
};
vtkStandardNewMacro(CollectingWindow);

}  // namespace

// The current window is saved before the new one is installed; in the other order the destructor
// would restore the collector itself.
VtkMessages::VtkMessages()
    : previous_(vtkOutputWindow::GetInstance()),
      window_(vtkSmartPointer<CollectingWindow>::New()) {
    vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
    vtkOutputWindow::SetInstance(window_);
}

VtkMessages::~VtkMessages() {
    vtkOutputWindow::SetInstance(previous_);
}

std::string VtkMessages::FirstReason() const {
    // The cast holds because the constructor puts nothing but a CollectingWindow in window_.
    for (const std::string& shown : static_cast<CollectingWindow*>(window_.Get())->messages) {
        const std::string plain = PlainVtkMessage(shown);
        if (!plain.empty()) return plain;
    }
    return "";
}

std::string PlainVtkMessage(const std::string& shown) {
    static const std::regex position(R"(^(ERROR|Warning|Generic Warning|Debug): In [^\n]*, line [0-9]+\n)");
    static const std::regex object(R"(^vtk[A-Za-z0-9_]* \((0x)?[0-9a-fA-F]+\): )");
    std::string text = std::regex_replace(shown, position, "", std::regex_constants::format_first_only);
    // Both patterns are anchored at the start, so the object prefix can match only once the source
    // position before it is gone.
    text = std::regex_replace(text, object, "", std::regex_constants::format_first_only);
    // The empty result makes FirstReason move on to the next message.
    if (text.find("returned failure for request") != std::string::npos) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

}  // namespace meshmark
