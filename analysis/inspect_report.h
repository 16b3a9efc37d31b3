// What `inspect` finds in one model: each loading stage, the reading trace
// as it is and under every other corner permutation, which of them explains
// the file best, the result the export would give and the diagnosis. Formatters turn it into text, JSON or a chart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "analysis/best_reading.h"
#include "analysis/diagnosis.h"
#include "model/model_type.h"
#include "reading/reading_trace.h"

namespace meshmark {

struct CellCounts {
    int points = 0;  // as the size check counts them
    long long cells = 0, polygons = 0, lines = 0, vertices = 0, strips = 0;
};

struct InspectReport {
    std::string path;
    ModelType type = ModelType::Unsupported;
    // Where loading stopped ("type", "file", "reading", "cleaning") and why;
    // both empty when the mesh went on to be read.
    std::string stoppedAt;
    std::string problem;
    const char* reader = nullptr;        // what read the file; null when none did
    std::optional<CellCounts> read;      // absent for an unsupported type
    std::optional<CellCounts> cleaned;   // likewise
    bool enoughPoints = false;
    std::optional<ReadingTrace> reading;  // once the mesh has enough points
    // The readings under the other permutations, when the reading grouped
    // around a reference point: Reversed, TurnedByOne, TurnedByTwo.
    std::vector<ReadingTrace> permuted;
    ReadingChoice best;   // which reading explains the file best
    bool marked = false;  // the reading as it stands shows a mark, and no other explains the file better
    int code = 0;         // the export's result for the model
    Diagnosis diagnosis;
    vtkSmartPointer<vtkPolyData> mesh;  // the cleaned mesh, while a picture may need it
};

// Every stage of the extraction of `utf8Path`, with the library's own
// functions in the export's order. Writes no file and nothing to the console.
InspectReport InspectModel(const std::string& utf8Path);

// The Hamming stage's repair in words: "every check holds: nothing to
// repair", "one check fails: parity position 8 changed from '0' to '1'", ...
std::string RepairInWords(const ReadingTrace& reading);

// The groups of `reading`'s kept point that decide nothing.
int UndecidedGroups(const ReadingTrace& reading);

int FailingChecks(const ReadingTrace& reading);

}  // namespace meshmark
