// What one marking learns, for its report: the mark, the format, the plan,
// the records rewritten, the read-back and the outcome. A field stays unset
// until the marking gets that far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "marking/read_back.h"
#include "marking/watermark_mesh.h"

namespace meshmark {

struct PlanSummary {
    std::size_t tiedPoints = 0;
    int valence = 0;
    std::size_t markedPoints = 0;
    std::size_t sharedPolygons = 0;
    std::size_t fixedPolygons = 0;
    bool rebalanced = false;
    std::size_t rotatedPolygons = 0;
    int smallestMargin = 0;
};

PlanSummary SummaryOf(const EmbedResult& plan);

struct EmbedReport {
    std::optional<std::string> input;  // none for a sample
    // A copy for a recipient: whom it is for, its record, and the registry.
    std::optional<std::string> recipient;
    std::optional<std::int64_t> recordId;  // none once the record is removed again
    std::optional<std::string> registry;
    std::optional<int> sample;         // the points of a sample
    std::string output;
    std::optional<std::string> codeWord;  // once the mark is known
    std::string bits;                     // with it: the 96 bits; empty for a raw code word
    std::optional<std::string> heldBits;  // the bits the input read as before marking
    std::optional<bool> conversion;       // whether the output is of another type
    std::string format;                   // with it: the output's format
    std::optional<std::size_t> triangulatedPolygons;  // asked to triangulate: the polygons split
    std::optional<PlanSummary> plan;
    std::optional<std::string> warning;
    std::optional<std::size_t> faceRecords;     // the same type in and out: the file's face records
    std::size_t rotatedRecords = 0;             // with them: those rewritten
    std::optional<std::vector<std::string>> leftOut;  // a conversion: what it leaves out
    std::optional<MarkVerification> verification;
    std::optional<std::vector<std::string>> materialsCopied;   // an OBJ written elsewhere: the files copied beside it
    std::vector<std::string> materialWarnings;                 // with them: what could not be copied
    std::optional<int> status;  // the command's exit status
    std::string error;          // the message of a failure
};

}  // namespace meshmark
