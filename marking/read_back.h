// Reading a mark the way the library's export reads it (its reading trace),
// on a mesh already loaded and cleaned: its reference points, the code word
// of the last of them, and the verdict.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/model_type.h"

class vtkPolyData;

namespace meshmark {

struct ReadBack {
    int code = 0;       // the export's result: kResultPositive, kResultNegative or kResultGroupingFailed
    std::string coded;  // the code word of the last reference point, repaired where the check repairs
    std::string bits;   // the watermark bits on a positive verdict
    std::vector<std::array<double, 3>> points;  // where the reference points lie
    std::vector<std::string> words;             // the code word read around each, unrepaired
    bool marked = false;                        // the reading shows a mark (ReadsAsMarked of its trace)
};

ReadBack ReadLikeTheLibrary(vtkPolyData* mesh);

// Whether a reading finds a mark that marking must not overwrite unasked:
// the rule of reading/mark_presence.h, that a positive verdict whose bits
// are uniform or whose groups vote by chance is no mark.
bool ReadsAsMarked(const ReadBack& reading);

// The code word voting reads around the point at each of `where`; empty for a
// place that is no point of the mesh. Places `known` has read already take
// its words instead of being read again.
std::vector<std::string> CodeWordsAt(vtkPolyData* mesh, const std::vector<std::array<double, 3>>& where,
                                     const ReadBack& known);

std::array<double, 3> PointAt(vtkPolyData* mesh, std::int64_t id);

struct MarkVerification {
    bool loaded = false;      // the file loads as extraction loads it
    bool everyPoint = false;  // every point marked around reads the code word
    ReadBack library;         // what the library's own reading makes of the file
    bool verified = false;
};

// Whether the marked file at `utf8Path` reads back: loaded as extraction
// loads it, every place of `marked` reads `coded`, and the library's own
// reading gives `bits` with a positive verdict (or, for a raw code word, when
// `bits` is empty, a verdict either way).
// `type` names the reader: the pending file's name need not end in it.
MarkVerification VerifyMark(ModelType type, const std::string& utf8Path, const std::string& coded,
                            const std::string& bits,
                            const std::vector<std::array<double, 3>>& marked);

}  // namespace meshmark
