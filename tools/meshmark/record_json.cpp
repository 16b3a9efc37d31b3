/*
 * Turns registry records and match candidates into JSON objects, with CandidateJson nesting the
 * result of RecordJson. The ordered_json type keeps keys in the order written here.
 */
#include "tools/meshmark/record_json.h"

namespace meshmark::cli {
namespace {

using json = nlohmann::ordered_json;

// A default-constructed json is null, so an absent value keeps its key and readers see the same
// set of keys for every record.
json OrNull(const std::optional<std::string>& value) { return value ? json(*value) : json(); }

}  // namespace

json RecordJson(const registry::Record& record) {
    // nlohmann reads a brace list as an object when each element is a pair starting with a string.
    return {{"id", record.id},
            {"recipient", record.recipient},
            {"state", record.state == registry::CopyState::Issued ? "issued" : "reserved"},
            {"time", record.time},
            {"model",
             {{"sha256", record.model.sha256}, {"fileName", record.model.fileName}, {"pointCount", record.model.pointCount}}},
            {"bits", record.bits.Bits()},
            {"text", OrNull(record.text)},
            {"drawn", record.drawn},
            {"markedFile", record.marked ? json{{"sha256", record.marked->sha256}, {"size", record.marked->size}} : json()},
            {"toolVersion", record.toolVersion},
            {"note", OrNull(record.note)}};
}

json CandidateJson(const registry::Candidate& candidate) {
    return {{"copy", RecordJson(candidate.record)},
            {"agreeing", candidate.agreeing},
            {"decided", candidate.decided},
            {"chance", candidate.chance},
            {"confident", candidate.confident}};
}

}  // namespace meshmark::cli
