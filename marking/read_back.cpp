/*
 * Reads the watermark back out of a mesh and checks a written file against what it was meant to
 * carry. One trace of the mesh is turned into a ReadBack, and further places are then read on
 * their own, borrowing the words that the ReadBack already has. VerifyMark runs both on a freshly
 * loaded file, in that order, because the second needs the result of the first. Places are matched
 * by exact coordinates, not by point ids.
 */
#include "marking/read_back.h"

#include <algorithm>
#include <map>

#include <vtkPolyData.h>

#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "entry/extract_watermark.h"
#include "model/load_model.h"
#include "reading/mark_presence.h"
#include "reading/reading_trace.h"

namespace meshmark {

std::array<double, 3> PointAt(vtkPolyData* mesh, std::int64_t id) {
    std::array<double, 3> p;
    mesh->GetPoint(id, p.data());
    return p;
}

ReadBack ReadLikeTheLibrary(vtkPolyData* mesh) {
    const ReadingTrace reading = TraceReading(mesh);
    ReadBack result;
    result.code = ResultOfReading(reading);
    result.coded = reading.repairedCodeWord;
    // The bits stay empty on every other verdict, so the code has to be looked at before them.
    if (result.code == kResultPositive) result.bits = reading.bits;
    result.marked = ReadsAsMarked(reading);
    for (const PointReading& point : reading.points) {
        result.points.push_back(PointAt(mesh, point.point.pointId));
        if (!point.groups.empty()) result.words.push_back(point.codeWord);
    }
    return result;
}

bool ReadsAsMarked(const ReadBack& reading) { return reading.marked; }

std::vector<std::string> CodeWordsAt(vtkPolyData* mesh, const std::vector<std::array<double, 3>>& where,
                                     const ReadBack& known) {
    // One pass over the points finds them all; a cleaned mesh holds each place once.
    std::map<std::array<double, 3>, std::size_t> wanted;
    // The keys compare exactly, so a coordinate that differs in its last bit is not found. The
    // places are expected to be distinct: emplace keeps the first index of a repeated one.
    for (std::size_t i = 0; i < where.size(); ++i) wanted.emplace(where[i], i);
    std::vector<std::int64_t> ids(where.size(), -1);
    for (vtkIdType id = 0; id < mesh->GetNumberOfPoints(); ++id) {
        const auto found = wanted.find(PointAt(mesh, id));
        if (found != wanted.end()) ids[found->second] = id;
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto seen = std::find(known.points.begin(), known.points.end(), where[i]);
        if (seen != known.points.end()) {
            words.push_back(known.words[static_cast<std::size_t>(seen - known.points.begin())]);
        } else {
            // An id still at -1 means that no point lies there; the empty word keeps the result in
            // step with `where`.
            words.push_back(ids[i] < 0 ? std::string() : VoteGroupBits(mesh, GroupFacesByDistance(mesh, ids[i]), ids[i]));
        }
    }
    return words;
}

MarkVerification VerifyMark(ModelType type, const std::string& utf8Path, const std::string& coded, const std::string& bits,
                            const std::vector<std::array<double, 3>>& marked) {
    MarkVerification v;
    const LoadedModel written = LoadModel(type, utf8Path);
    v.loaded = written.status == ModelLoadStatus::Loaded;
    if (!v.loaded) return v;
    v.library = ReadLikeTheLibrary(written.mesh);
    // With no places to check this starts false, so an empty list never verifies.
    v.everyPoint = !marked.empty();
    for (const std::string& word : CodeWordsAt(written.mesh, marked, v.library)) {
        v.everyPoint = v.everyPoint && word == coded;
    }
    // A raw code word may be one that extraction is meant to reject.
    const bool libraryReads = bits.empty()
                                  ? v.library.code == kResultNegative || v.library.code == kResultPositive
                                  : v.library.code == kResultPositive && v.library.bits == bits;
    v.verified = v.everyPoint && libraryReads;
    return v;
}

}  // namespace meshmark
