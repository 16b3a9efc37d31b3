// The public API's exported functions: the only symbols visible from
// libmeshmark_api. Each result goes out as one block of memory, the struct
// first and its strings after it, released with one free.
#include "include/meshmark_api.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

#include "analysis/inspect_json.h"
#include "analysis/inspect_report.h"
#include "analysis/watermark_text.h"
#include "api/mark_file.h"
#include "parallel/thread_count.h"

namespace meshmark {
namespace {

// `fields` copied into a new block with `strings` after it, each member they
// name pointing at its copy; null when the memory cannot be had.
template <typename Struct>
Struct* NewBlock(const Struct& fields, std::initializer_list<std::pair<const char* Struct::*, const std::string*>> strings) {
    // Each string takes its length plus one for the closing NUL: 96 bits and the text "bench" add
    // 97 + 6 = 103 bytes to the struct.
    std::size_t size = sizeof(Struct);
    for (const auto& string : strings) size += string.second->size() + 1;
    auto* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) return nullptr;
    // The block is later released with free, which runs no destructor, so Struct must be a plain
    // type that owns nothing. The characters behind it need no alignment.
    auto* result = new (block) Struct(fields);
    char* at = block + sizeof(Struct);
    for (const auto& [member, text] : strings) {
        std::memcpy(at, text->c_str(), text->size() + 1);
        // The member points into the same block, so the strings live exactly as long as the
        // struct, and a copy of the struct does not keep them alive.
        result->*member = at;
        at += text->size() + 1;
    }
    return result;
}

// Flattens a report into the C struct. The strings built here are locals, which is enough because
// NewBlock copies them before it returns.
meshmark_reading* NewReading(const InspectReport& report) {
    meshmark_reading fields{};
    fields.result = report.code;
    const ReadingTrace* reading = report.reading ? &*report.reading : nullptr;
    // The verdict counts only when there is a reading and its grouping succeeded; otherwise the
    // field is 0.
    fields.verdict = reading != nullptr && !reading->groupingFailed && reading->verdict;
    fields.marked = report.marked;
    // Without a positive verdict the bits stay empty, and so does the text, since TextOfBits gives
    // nothing for an empty string.
    const std::string bits = fields.verdict ? reading->bits : "";
    const std::string text = TextOfBits(bits).value_or("");
    const std::string diagnosis = DiagnosisKindName(report.diagnosis.kind);
    return NewBlock(fields, {{&meshmark_reading::bits, &bits},
                             {&meshmark_reading::text, &text},
                             {&meshmark_reading::diagnosis, &diagnosis},
                             {&meshmark_reading::diagnosis_text, &report.diagnosis.text},
                             {&meshmark_reading::stopped_at, &report.stoppedAt},
                             {&meshmark_reading::problem, &report.problem}});
}

// Copies a report that may have ended at any step of the marking. What was not reached stays at
// zero or an empty string, so the caller never meets a null string.
meshmark_marking* NewMarking(const EmbedReport& report) {
    meshmark_marking fields{};
    // A report without a status was not finished, and is passed on as an internal error.
    fields.result = report.status.value_or(MESHMARK_MARK_INTERNAL_ERROR);
    if (report.plan) {
        fields.tied_points = static_cast<long long>(report.plan->tiedPoints);
        fields.marked_points = static_cast<long long>(report.plan->markedPoints);
        fields.valence = report.plan->valence;
        fields.smallest_margin = report.plan->smallestMargin;
    }
    fields.face_records = static_cast<long long>(report.faceRecords.value_or(0));
    fields.rotated_records = static_cast<long long>(report.rotatedRecords);
    std::string readBackBits;
    if (report.verification) {
        fields.verified = report.verification->verified;
        // When the marked file did not even load there is no library result to copy, so the code
        // for an unreadable model stands in.
        fields.read_back_result =
            report.verification->loaded ? report.verification->library.code : MESHMARK_RESULT_TOO_FEW_POINTS;
        readBackBits = report.verification->library.bits;
    }
    const std::string codeWord = report.codeWord.value_or("");
    const std::string heldBits = report.heldBits.value_or("");
    return NewBlock(fields, {{&meshmark_marking::reason, &report.error},
                             {&meshmark_marking::bits, &report.bits},
                             {&meshmark_marking::code_word, &codeWord},
                             {&meshmark_marking::held_bits, &heldBits},
                             {&meshmark_marking::format, &report.format},
                             {&meshmark_marking::read_back_bits, &readBackBits}});
}

// Building a std::string from a null pointer is undefined, so a null path is treated as an empty
// one.
std::string PathOf(const char* utf8Path) { return utf8Path != nullptr ? utf8Path : ""; }

}  // namespace
}  // namespace meshmark

extern "C" {

MESHMARK_API_FUNCTION int meshmark_read(const char* utf8_path, meshmark_reading** out_reading) {
    // With nowhere to put the result, the model is not read at all.
    if (out_reading == nullptr) return MESHMARK_RESULT_INTERNAL_ERROR;
    *out_reading = nullptr;
    // No exception may cross into a C caller. One thrown here leaves *out_reading null, as a
    // failed allocation in NewBlock does, and the return below reports both as an internal error.
    try {
        *out_reading = meshmark::NewReading(meshmark::InspectModel(meshmark::PathOf(utf8_path)));
    } catch (...) {
    }
    return *out_reading != nullptr ? (*out_reading)->result : MESHMARK_RESULT_INTERNAL_ERROR;
}

// One free is enough because the strings share the struct's block; null is allowed, as free
// ignores it.
MESHMARK_API_FUNCTION void meshmark_free_reading(meshmark_reading* reading) { std::free(reading); }

MESHMARK_API_FUNCTION int meshmark_inspect_json(const char* utf8_path, char** out_json) {
    if (out_json == nullptr) return MESHMARK_RESULT_INTERNAL_ERROR;
    *out_json = nullptr;
    try {
        const meshmark::InspectReport report = meshmark::InspectModel(meshmark::PathOf(utf8_path));
        // Written on one line, without indentation. The replace handler matters for a path or
        // message that is not valid UTF-8: by default dump throws on such bytes, here they become
        // replacement characters.
        const std::string json =
            meshmark::InspectJson(report).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        *out_json = static_cast<char*>(std::malloc(json.size() + 1));
        // Returns with *out_json null, so the caller has nothing to free.
        if (*out_json == nullptr) return MESHMARK_RESULT_INTERNAL_ERROR;
        std::memcpy(*out_json, json.c_str(), json.size() + 1);
        // The model's own result, so a negative or unsupported model still comes with its JSON.
        return report.code;
    } catch (...) {
        // Null if the exception came before the allocation, which free accepts. The pointer is
        // then cleared so that the caller cannot free it again.
        std::free(*out_json);
        *out_json = nullptr;
        return MESHMARK_RESULT_INTERNAL_ERROR;
    }
}

MESHMARK_API_FUNCTION void meshmark_free_string(char* text) { std::free(text); }

// A refused marking still gives the caller a block with the reason in it; *out_marking stays null
// only when an exception escaped or the block could not be allocated.
MESHMARK_API_FUNCTION int meshmark_mark_file(const char* utf8_input, const char* utf8_output, const char* bits,
                                             const char* text, unsigned flags, meshmark_marking** out_marking) {
    if (out_marking == nullptr) return MESHMARK_MARK_BAD_ARGUMENTS;
    *out_marking = nullptr;
    try {
        meshmark::EmbedReport report;
        // Null paths are answered with a filled report, like MarkFile's own refusals, so the
        // caller finds the reason in the same place.
        if (utf8_input == nullptr || utf8_output == nullptr) {
            report.status = MESHMARK_MARK_BAD_ARGUMENTS;
            report.error = "give the input and the output";
        } else {
            meshmark::MarkFileRequest request;
            request.input = utf8_input;
            request.output = utf8_output;
            // Null means "not given", while an empty string counts as given. Passing null for
            // both, or a string for both, is therefore refused by Mark's test for exactly one.
            if (bits != nullptr) request.bits = bits;
            if (text != nullptr) request.text = text;
            // Only this bit is looked at; other bits in `flags` have no effect.
            request.replace = (flags & MESHMARK_MARK_REPLACE) != 0;
            report = meshmark::MarkFile(request);
        }
        *out_marking = meshmark::NewMarking(report);
    } catch (...) {
    }
    return *out_marking != nullptr ? (*out_marking)->result : MESHMARK_MARK_INTERNAL_ERROR;
}

MESHMARK_API_FUNCTION void meshmark_free_marking(meshmark_marking* marking) { std::free(marking); }

MESHMARK_API_FUNCTION void meshmark_set_threads(unsigned count) { parallel::SetThreadCount(count); }

}
