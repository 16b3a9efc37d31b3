/*
 * Turns what is known of one model into its JSON object. TraceJson builds the whole and calls the
 * helpers for candidates and mixes, while status, outcome and verdict come from the functions the
 * text output relies on, so both forms say the same. The ordered JSON type keeps the keys in the
 * order written here.
 */
#include "tools/meshmark/trace_json.h"

#include "tools/meshmark/record_json.h"

namespace meshmark::cli {
namespace {

using json = nlohmann::ordered_json;

// Used for the ranked candidates and for both halves of a mix, so these have the same keys. Any
// state other than Issued is written as "reserved".
json CandidateObject(const registry::TraceCandidate& c) {
    return {{"id", c.record.id},
            {"recipient", c.record.recipient},
            {"state", c.record.state == registry::CopyState::Issued ? "issued" : "reserved"},
            {"issued", c.record.time},
            {"model", c.record.model.fileName},
            {"agreement", c.agreeing},
            {"decided", c.decided},
            {"odds", c.chance},
            {"confident", c.confident},
            {"reading", c.reading}};
}

// Gives the three group counts of a mix one shape.
json Counts(int first, int second, int undecided) {
    return {{"first", first}, {"second", second}, {"undecided", undecided}};
}

// In `nearer` and `farther`, index 0 counts groups for the first copy, 1 for the second and 2
// those undecided. A share that isn't known becomes null.
json MixObject(const registry::CopyMix& mix) {
    return {{"first", CandidateObject(mix.first)},
            {"second", CandidateObject(mix.second)},
            {"shared", mix.shared},
            {"differing", Counts(mix.firstGroups, mix.secondGroups, mix.undecidedGroups)},
            {"nearer", Counts(mix.nearer[0], mix.nearer[1], mix.nearer[2])},
            {"farther", Counts(mix.farther[0], mix.farther[1], mix.farther[2])},
            {"firstShare", mix.firstShare ? json(*mix.firstShare) : json()},
            {"odds", mix.chance},
            {"confident", mix.confident}};
}

}  // namespace

json TraceJson(const TracedModel& model) {
    const registry::Trace& trace = model.trace;
    json object = {{"path", model.path},
                   {"sha256", model.sha256 ? json(*model.sha256) : json()},
                   {"status", StatusOfTrace(model)},
                   {"outcome", OutcomeName(model)},
                   {"verdict", VerdictInWords(model)},
                   {"identical", trace.identical ? RecordJson(*trace.identical) : json()},
                   {"code", model.read.code ? json(*model.read.code) : json()},
                   {"problem", model.read.problem.empty() ? json() : json(model.read.problem)}};
    // Made as an array from the start: with no readings the field is [] and not null.
    json readings = json::array();
    for (const PermutedReading& r : model.read.readings) {
        readings.push_back({{"permutation", r.reading.permutation},
                            {"bits", r.reading.bits},
                            {"codeWord", r.codeWord},
                            {"verdict", r.verdict},
                            {"marked", r.marked}});
    }
    object["readings"] = readings;
    json candidates = json::array();
    for (const registry::TraceCandidate& c : trace.candidates) candidates.push_back(CandidateObject(c));
    object["candidates"] = candidates;
    object["mix"] = trace.mix ? MixObject(*trace.mix) : json();
    // A registry failure goes before a reading failure, as in VerdictInWords. Unlike the fields
    // above, "error" is left out altogether when nothing failed.
    const std::string failure = !model.registryFailure.empty() ? model.registryFailure : model.read.failure;
    if (!failure.empty()) object["error"] = failure;
    return object;
}

}  // namespace meshmark::cli
