/*
 * Runs the stages of a reading in order and records what each one found. Reference points are
 * selected once per mesh; then, for each permutation, every point's groups are voted on to form a
 * code word, and the last word goes through the Hamming stage. Groups are shared between readings
 * wherever permuting corners cannot change them, and are otherwise made again on a permuted copy.
 * A point whose faces cannot be grouped ends its reading before the Hamming stage.
 */
#include "reading/reading_trace.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include <vtkPolyData.h>

#include "common/constants.h"
#include "decode/hamming.h"
#include "detect/point_valence.h"
#include "parallel/parts.h"

namespace meshmark {
namespace {

// Below this a part is not worth a thread start.
constexpr std::size_t kMinPointsPerPart = std::size_t(1) << 17;

// Each part counts its own range into its own slot, so the threads share no counter and the sum is
// taken after they finish.
std::size_t CountValence(const std::vector<std::uint32_t>& uses, std::int32_t valence) {
    std::vector<std::size_t> counts(parallel::PartCount(uses.size(), kMinPointsPerPart));
    parallel::RunParts(counts.size(), uses.size(), [&](std::size_t part, std::size_t begin, std::size_t end) {
        counts[part] = static_cast<std::size_t>(
            std::count_if(uses.begin() + static_cast<std::ptrdiff_t>(begin), uses.begin() + static_cast<std::ptrdiff_t>(end),
                          [valence](std::uint32_t count) { return static_cast<std::int32_t>(count) == valence; }));
    });
    return std::accumulate(counts.begin(), counts.end(), std::size_t(0));
}

// The Hamming stage on the kept word, each check taken before the repair.
void Decode(ReadingTrace& trace) {
    // Set before the length test, so that a word of another length still appears here unchanged,
    // with the action left at NotRun.
    trace.repairedCodeWord = trace.codeWord;
    if (trace.codeWord.size() != static_cast<std::size_t>(kGroupCount)) return;
    for (int i = 0; i < kParityBitCount; ++i) {
        // Positions run 1, 2, 4 and so on, counted from one, so the character of position 4 is at
        // index 3.
        const int position = 1 << i;
        trace.checks.push_back({position, trace.codeWord[static_cast<std::size_t>(position - 1)],
                                CountCoveredOnes(trace.codeWord, position),
                                ParityCheckHolds(trace.codeWord, position)});
    }
    // Only the copy is handed over for repair; codeWord must stay as read, because the comparison
    // below finds the repair by their difference.
    trace.verdict = CheckAndCorrectHamming(trace.repairedCodeWord, trace.bits);
    const bool allHold = std::all_of(trace.checks.begin(), trace.checks.end(),
                                     [](const ParityCheck& check) { return check.holds; });
    // A first difference at index 3 is reported as position 4. The comparison runs over codeWord's
    // length, so the repaired word must not be shorter.
    const auto changed = std::mismatch(trace.codeWord.begin(), trace.codeWord.end(), trace.repairedCodeWord.begin());
    if (allHold) {
        trace.repair.action = RepairAction::None;
    } else if (changed.first == trace.codeWord.end()) {
        // A check failed, yet no character was changed.
        trace.repair.action = RepairAction::Rejected;
    } else {
        trace.repair = {RepairAction::Repaired, static_cast<int>(changed.first - trace.codeWord.begin()) + 1,
                        *changed.first, *changed.second};
    }
}

}  // namespace

std::vector<ReadingTrace> TraceReadings(vtkPolyData* cleaned, const std::vector<CornerPermutation>& permutations) {
    std::vector<ReferencePoint> references;
    std::size_t tied = 0;
    if (cleaned != nullptr && cleaned->GetNumberOfPoints() > 0) {
        const std::vector<std::uint32_t> uses = CountPointUses(cleaned);
        references = SelectReferencePoints(uses);
        // Counts all the points that share the first reference's valence, which can be more than
        // the references selected.
        if (!references.empty()) tied = CountValence(uses, references.front().valence);
    }
    const bool permuted = std::any_of(permutations.begin(), permutations.end(),
                                      [](CornerPermutation p) { return p != CornerPermutation::AsIs; });
    // The mesh is scanned only when some permutation other than AsIs is asked for.
    const bool sameGroups = !permuted || OnlyTriangles(cleaned);
    std::vector<std::int64_t> ids;
    for (const ReferencePoint& reference : references) ids.push_back(reference.pointId);
    // Every point's groups on the mesh as it is, made once for every reading
    // that can share them; all points are grouped in one pass over the faces.
    std::vector<GroupTable> shared;
    bool made = false;

    std::vector<ReadingTrace> traces;
    for (const CornerPermutation corners : permutations) {
        ReadingTrace trace;
        trace.corners = corners;
        trace.pointsOfHighestValence = tied;
        // Triangles vote with their corners taken in the permuted order; a
        // mesh with larger polygons is read from a permuted copy.
        const vtkSmartPointer<vtkPolyData> copy =
            corners == CornerPermutation::AsIs || sameGroups ? nullptr : MeshBeforePermutation(cleaned, corners);
        vtkPolyData* mesh = copy != nullptr ? copy.Get() : cleaned;
        // A copy already has its corners undone, so they are taken as listed; mapping them again
        // would apply the permutation twice. Without a copy the mapping happens here, at the vote.
        const VotingCorners voting = copy != nullptr ? kListedCorners : TriangleCornersBeforePermutation(corners);
        if (copy == nullptr && !made) {
            shared = GroupFacesByDistance(cleaned, ids);
            made = true;
        }
        const std::vector<GroupTable> grouped = copy == nullptr ? std::vector<GroupTable>{} : GroupFacesByDistance(mesh, ids);
        const std::vector<GroupTable>& groups = copy == nullptr ? shared : grouped;
        // Every reference point is read; only the last one's code word counts.
        for (std::size_t i = 0; i < references.size(); ++i) {
            // Tables are matched to references by index, so ids must keep the order of references.
            PointReading reading{references[i], groups[i], {}, {}};
            const std::int64_t id = reading.point.pointId;
            // The failed point is still recorded, with empty votes and code word, and
            // trace.codeWord keeps the word of the point before it, if any.
            if (reading.groups.empty()) {
                trace.points.push_back(std::move(reading));
                trace.groupingFailed = true;
                break;
            }
            reading.votes = CountGroupVotes(mesh, reading.groups, id, voting);
            reading.codeWord.resize(reading.votes.size());
            std::transform(reading.votes.begin(), reading.votes.end(), reading.codeWord.begin(), DecideGroup);
            trace.codeWord = reading.codeWord;
            trace.points.push_back(std::move(reading));
        }
        if (!trace.groupingFailed) Decode(trace);
        traces.push_back(std::move(trace));
    }
    return traces;
}

ReadingTrace TraceReading(vtkPolyData* cleaned) {
    // The single permutation gives exactly one trace, so front() exists; it is moved out of the
    // temporary vector rather than copied.
    return std::move(TraceReadings(cleaned, {CornerPermutation::AsIs}).front());
}

const PointReading* KeptPoint(const ReadingTrace& reading) {
    // Searched from the back, since a point without groups can only be the last. The result points
    // into reading.points and is valid only as long as that vector is alive and unchanged.
    const auto kept = std::find_if(reading.points.rbegin(), reading.points.rend(),
                                   [](const PointReading& point) { return !point.groups.empty(); });
    return kept == reading.points.rend() ? nullptr : &*kept;
}

}  // namespace meshmark
