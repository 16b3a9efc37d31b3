/*
 * Writes an inspect report as one JSON object, adding keys in the order the stages ran, which
 * ordered_json preserves. InspectJson fills the top level and AddReading puts the model's own
 * reading into that same object, while PermutedJson makes a smaller object for each other reading.
 * Some values that do not apply are written as null; the keys of a stage that was not reached are
 * left out altogether. Code that consumes the output has to allow for both.
 */
#include "analysis/inspect_json.h"

#include "analysis/result_meaning.h"
#include "analysis/watermark_text.h"
#include "common/constants.h"

namespace meshmark {
namespace {

using json = nlohmann::ordered_json;

// Keeps the key in the output with null, so that an empty text is not mistaken for a value.
json Nullable(const std::string& text) { return text.empty() ? json() : json(text); }

// Gives null in two cases: the code word was rejected, or its bits spell no text.
json TextOf(const ReadingTrace& reading) {
    const std::optional<std::string> text = reading.verdict ? TextOfBits(reading.bits) : std::nullopt;
    return text ? json(*text) : json();
}

json CountsJson(const CellCounts& c) {
    return {{"points", c.points}, {"cells", c.cells},       {"polygons", c.polygons},
            {"lines", c.lines},   {"vertices", c.vertices}, {"strips", c.strips}};
}

json GroupRows(const PointReading& point) {
    json groups = json::array();
    // The index runs over the votes and is used for the groups and the code word too, so both must
    // be at least as long as the votes.
    for (std::size_t g = 0; g < point.votes.size(); ++g) {
        groups.push_back({{"group", g},
                          {"polygons", point.groups[g].size()},
                          {"zeroVotes", point.votes[g].zeroVotes},
                          {"oneVotes", point.votes[g].oneVotes},
                          {"character", std::string(1, point.codeWord[g])}});
    }
    return groups;
}

// The object starts as null and turns into a JSON object at the first key set.
json RepairJson(const ReadingTrace& reading) {
    const Repair& repair = reading.repair;
    json object;
    switch (repair.action) {
        case RepairAction::NotRun: object["action"] = "not run"; break;
        case RepairAction::None: object["action"] = "none"; break;
        case RepairAction::Rejected: object["action"] = "rejected"; break;
        case RepairAction::Repaired:
            // This assignment replaces the whole object. The characters are wrapped in strings
            // because the library would write a bare char as a number.
            object = {{"action", "repaired"},
                      {"position", repair.position},
                      {"from", std::string(1, repair.from)},
                      {"to", std::string(1, repair.to)}};
            break;
    }
    // Set after the switch so that every action gets its text and the assignment for a repair
    // cannot wipe it out.
    object["text"] = RepairInWords(reading);
    return object;
}

void AddReading(json& report, const ReadingTrace& reading) {
    json points = json::array();
    for (const PointReading& point : reading.points) {
        // A point whose faces were not grouped still gets a row, with null for its code word.
        points.push_back({{"pointId", point.point.pointId},
                          {"valence", point.point.valence},
                          {"codeWord", point.groups.empty() ? json() : json(point.codeWord)}});
    }
    report["referencePoints"] = points;
    // Without a kept point these three keys are missing, not null.
    if (const PointReading* kept = KeptPoint(reading)) {
        report["groups"] = GroupRows(*kept);
        report["undecidedGroups"] = UndecidedGroups(reading);
        report["meanShare"] = MeanWinningShare(kept->votes);
    }
    // The reference points written above stay in the report, but everything from the code word to
    // the text is left out when grouping failed.
    if (reading.groupingFailed) return;
    report["codeWord"] = reading.codeWord;
    json checks = json::array();
    for (const ParityCheck& check : reading.checks) {
        checks.push_back({{"position", check.position},
                          {"parity", std::string(1, check.parity)},
                          {"coveredOnes", check.coveredOnes},
                          {"holds", check.holds}});
    }
    report["checks"] = checks;
    report["repair"] = RepairJson(reading);
    report["repairedCodeWord"] = reading.repairedCodeWord;
    report["verdict"] = reading.verdict;
    report["bits"] = reading.bits;
    report["text"] = TextOf(reading);
}

// A rejected reading still shows its code word and mean share, while its bits and text are null.
// "marked" is worked out apart from "verdict", so the two may differ.
json PermutedJson(const ReadingTrace& permuted) {
    // As the Hamming stage leaves it, repaired where it repairs.
    return {{"codeWord", permuted.repairedCodeWord},
            {"verdict", permuted.verdict},
            {"bits", permuted.verdict ? json(permuted.bits) : json()},
            {"text", TextOf(permuted)},
            {"meanShare", KeptMeanShare(permuted)},
            {"marked", ReadsAsMarked(permuted)}};
}

}  // namespace

json InspectJson(const InspectReport& report) {
    json object = {{"path", report.path}};
    object["type"] = ModelTypeName(report.type);
    object["stoppedAt"] = Nullable(report.stoppedAt);
    object["problem"] = Nullable(report.problem);
    // A null pointer must not reach the JSON string constructor, so it is written as null.
    object["reader"] = report.reader != nullptr ? json(report.reader) : json();
    if (report.read) object["read"] = CountsJson(*report.read);
    if (report.cleaned) {
        object["cleaned"] = CountsJson(*report.cleaned);
        // States the smallest count that suffices, which is one above the constant.
        object["cleaned"]["minimumPoints"] = kMinPointCount + 1;
        object["cleaned"]["enough"] = report.enoughPoints;
    }
    if (report.reading) {
        object["pointsOfHighestValence"] = report.reading->pointsOfHighestValence;
        AddReading(object, *report.reading);
    }
    object["code"] = report.code;
    object["marked"] = report.marked;
    object["meaning"] = MeaningOfResult(report.code);
    // The reversed reading has a key of its own here and appears again under "permuted" with the
    // same content.
    if (const ReadingTrace* reversed = ReadingUnder(report.permuted, CornerPermutation::Reversed)) {
        object["reversed"] = PermutedJson(*reversed);
    }
    if (!report.permuted.empty()) {
        json readings = json::object();
        for (const ReadingTrace& permuted : report.permuted) {
            // The edit's name is the key, so two readings with the same corners would leave only
            // the later one.
            readings[CornerPermutationName(permuted.corners)] = PermutedJson(permuted);
        }
        object["permuted"] = readings;
        object["bestReading"] = ChoiceName(report.best);
        // Its key in "permuted" (a reading that cannot tell two edits apart names one of them).
        object["bestPermutation"] = CornerPermutationName(report.best.corners);
    }
    object["diagnosis"] = {{"kind", DiagnosisKindName(report.diagnosis.kind)}, {"text", report.diagnosis.text}};
    return object;
}

}  // namespace meshmark
