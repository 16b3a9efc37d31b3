// Reading the mark of a cleaned mesh, with what every stage found kept: the
// reference points, each one's groups, votes and code word, then the word
// kept, the parity checks, the repair, the verdict and the bits. The export,
// inspect and embed's verification all read through here, so that they read
// alike; each formats or compares the trace, none walks the stages itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "detect/reference_points.h"
#include "reading/corner_permutation.h"

class vtkPolyData;

namespace meshmark {

struct PointReading {
    ReferencePoint point;
    GroupTable groups;              // empty: the faces could not be grouped, and the reading stopped here
    std::vector<GroupVotes> votes;  // one per group
    std::string codeWord;           // the character each group decides
};

struct ParityCheck {
    int position;     // 1, 2, 4, ... (1-based in the code word)
    char parity;      // the character there before the repair
    int coveredOnes;  // '1's among the positions the check covers
    bool holds;
};

enum class RepairAction {
    NotRun,    // the kept word is not kGroupCount characters long: no check runs
    None,      // every check holds
    Repaired,  // one check failed and its parity character was changed
    Rejected,  // two or more checks failed: the word is left as it is
};

struct Repair {
    RepairAction action = RepairAction::NotRun;
    // Repaired: the parity position changed, and its character before and after.
    int position = 0;
    char from = 0;
    char to = 0;
};

struct ReadingTrace {
    CornerPermutation corners = CornerPermutation::AsIs;
    std::size_t pointsOfHighestValence = 0;  // of which at most kMaxReferencePoints are read
    std::vector<PointReading> points;        // in the order read
    bool groupingFailed = false;             // at the last point; no stage after it ran
    std::string codeWord;                    // the kept word: the last point's
    std::vector<ParityCheck> checks;         // before the repair; empty unless the Hamming stage ran
    Repair repair;
    std::string repairedCodeWord;            // the kept word as the Hamming stage leaves it
    bool verdict = false;
    std::string bits;  // the data characters of the repaired word, whatever the verdict
};

// The reading under each of `permutations`, in that order; AsIs is the one
// the export makes. Permuting corners changes no valence, so every reading
// has the same reference points, and on a mesh of triangles the same groups
// too; a mesh with larger polygons is grouped again for each permutation.
std::vector<ReadingTrace> TraceReadings(vtkPolyData* cleaned, const std::vector<CornerPermutation>& permutations);

// The reading as it is.
ReadingTrace TraceReading(vtkPolyData* cleaned);

// The point whose groups and code word the reading kept: the last one whose
// faces were grouped; null when none was.
const PointReading* KeptPoint(const ReadingTrace& reading);

}  // namespace meshmark
