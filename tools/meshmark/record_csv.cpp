/*
 * Builds CSV text from registry records: CsvHeader and CsvLine hand their columns to Line, which
 * escapes each through Field and ends the row.
 */
#include "tools/meshmark/record_csv.h"

#include <vector>

namespace meshmark::cli {
namespace {

std::string Field(const std::string& text) {
    // Text without special characters goes out unquoted; a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string Line(const std::vector<std::string>& fields) {
    std::string line;
    // The comma depends on line being non-empty, so the first field must never be empty; both
    // callers start with the id.
    for (const std::string& field : fields) line += (line.empty() ? "" : ",") + Field(field);
    return line + "\r\n";
}

}  // namespace

std::string CsvHeader() {
    return Line({"id", "time", "state", "recipient", "model_sha256", "model_file", "model_points", "bits", "text",
                 "drawn", "marked_sha256", "marked_size", "tool_version", "note"});
}

// The order must match CsvHeader column by column. Absent optional values become empty fields,
// which keeps later columns in place.
std::string CsvLine(const registry::Record& r) {
    return Line({std::to_string(r.id), r.time, r.state == registry::CopyState::Issued ? "issued" : "reserved",
                 r.recipient, r.model.sha256, r.model.fileName, std::to_string(r.model.pointCount), r.bits.Bits(),
                 r.text.value_or(""), r.drawn ? "true" : "false", r.marked ? r.marked->sha256 : "",
                 r.marked ? std::to_string(r.marked->size) : "", r.toolVersion, r.note.value_or("")});
}

}  // namespace meshmark::cli
