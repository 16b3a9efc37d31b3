// A reading trace as text, every field of it (each point's groups and votes
// included), to compare two traces exactly.
#pragma once

#include <string>

#include "reading/reading_trace.h"

namespace meshmark::testing {

// Serves comparison only and is not meant to be parsed back. A field added to the trace must be
// added here too, or two traces that differ in it compare as equal.
inline std::string DescribeTrace(const ReadingTrace& trace) {
    std::string text = std::string(CornerPermutationName(trace.corners)) + " tied " +
                       std::to_string(trace.pointsOfHighestValence) + (trace.groupingFailed ? " failed" : "") + "\n";
    for (const PointReading& point : trace.points) {
        text += "point " + std::to_string(point.point.pointId) + " valence " + std::to_string(point.point.valence) + "\n";
        for (const auto& group : point.groups) {
            // Each group ends its own line, so a polygon that moves to the next group changes the
            // text.
            for (const std::int64_t index : group) text += std::to_string(index) + " ";
            text += "\n";
        }
        for (const GroupVotes& votes : point.votes) {
            text += std::to_string(votes.zeroVotes) + "/" + std::to_string(votes.oneVotes) + " ";
        }
        text += "\n" + point.codeWord + "\n";
    }
    text += trace.codeWord + "\n";
    for (const ParityCheck& check : trace.checks) {
        // A check at position 4 with parity character 1 and 7 covered ones that holds gives "417+
        // ".
        text += std::to_string(check.position) + check.parity + std::to_string(check.coveredOnes) + (check.holds ? "+ " : "- ");
    }
    // The action is written as its enum number, which is enough to tell two repairs apart.
    text += "\nrepair " + std::to_string(static_cast<int>(trace.repair.action)) + " " + std::to_string(trace.repair.position) +
            trace.repair.from + trace.repair.to + "\n" + trace.repairedCodeWord + "\n" + (trace.verdict ? "yes " : "no ") +
            trace.bits + "\n";
    return text;
}

}  // namespace meshmark::testing
