/*
 * Marks a model file in its own type, in an order where the output name is touched last. The
 * arguments and types are checked, a pending file is opened, and the input is loaded and tested
 * for a mark it already holds. Then the file's bytes are changed in memory, written to the pending
 * file, read back from there and committed. A step that cannot go on throws a Refusal, which
 * MarkFile turns into the report's status and error.
 */
#include "api/mark_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "analysis/model_stages.h"
#include "analysis/watermark_text.h"
#include "decode/code_word.h"
#include "include/meshmark_api.h"
#include "marking/file_marking.h"
#include "marking/pending_file.h"
#include "marking/read_back.h"

namespace meshmark {
namespace {

namespace fs = std::filesystem;

// Thrown to leave Mark from any depth. It is no std::exception, so a handler for those does not
// catch it.
struct Refusal {
    int status;
    std::string reason;
};

// The whole file, read by the size it has now.
std::string ReadWholeFile(const std::string& utf8Path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(fs::u8path(utf8Path), error);
    std::ifstream in(fs::u8path(utf8Path), std::ios::binary);
    // On an error file_size returns the largest value of its type, so the size is used only when
    // there was none. A file that has shrunk since then fails the read below and is refused.
    std::string bytes(error ? 0 : static_cast<std::size_t>(size), '\0');
    if (error || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw Refusal{MESHMARK_MARK_UNREADABLE, "cannot read " + utf8Path};
    }
    return bytes;
}

void Mark(const MarkFileRequest& request, EmbedReport& report) {
    // Equal means both were given or neither was; exactly one must be.
    if (request.bits.has_value() == request.text.has_value()) {
        throw Refusal{MESHMARK_MARK_BAD_ARGUMENTS, "give the mark as bits or as text, not both"};
    }
    report.bits = request.text ? TextToBits(*request.text) : *request.bits;
    // Empty text needs its own test: TextToBits turns it into 96 zeros, not into an empty string.
    if (request.text && (request.text->empty() || report.bits.empty())) {
        throw Refusal{MESHMARK_MARK_BAD_ARGUMENTS, "the text takes 1 to 12 ASCII characters"};
    }
    // An empty code word is the sign of malformed bits, so this one test covers the length and the
    // characters of bits given directly.
    const std::string coded = EncodeCodeWord(report.bits);
    if (coded.empty()) throw Refusal{MESHMARK_MARK_BAD_ARGUMENTS, "the bits are 96 characters 0 or 1"};
    report.codeWord = coded;

    const ModelType type = ModelTypeOfPath(request.output);
    if (type == ModelType::Unsupported) {
        throw Refusal{MESHMARK_MARK_UNSUPPORTED_TYPE, "extraction would not read " + request.output +
                                                          ": the name must end in OBJ/obj, STL/stl or PLY/ply"};
    }
    if (ModelTypeOfPath(request.input) != type) {
        throw Refusal{MESHMARK_MARK_UNSUPPORTED_TYPE,
                      request.output + " is not of the type of " + request.input +
                          ": a model is marked in its own type here; `meshmark embed` converts"};
    }
    PendingFile pending(request.output);
    std::string reason;
    // Known before the work starts: whether the output's folder takes a file.
    if (!pending.Create(reason)) {
        throw Refusal{MESHMARK_MARK_WRITE_FAILED, "cannot write " + request.output + ": " + reason};
    }

    std::error_code error;
    if (!fs::is_regular_file(fs::u8path(request.input), error)) {
        throw Refusal{MESHMARK_MARK_UNREADABLE, "cannot read " + request.input};
    }
    ModelStages stages = LoadModelStages(request.input);
    if (!stages.enoughPoints) {
        // The problem is filled in whenever enoughPoints is false: LoadModelStages records a
        // reason on each path that ends that way.
        throw Refusal{MESHMARK_MARK_UNREADABLE, request.input + ": " + stages.problem};
    }
    const ReadBack held = ReadLikeTheLibrary(stages.cleaned);
    if (ReadsAsMarked(held)) {
        // Recorded before the replace test, so the report names the held bits both when the mark
        // is refused and when it is replaced.
        report.heldBits = held.bits;
        if (!request.replace) {
            throw Refusal{MESHMARK_MARK_REFUSED, request.input + " already reads as marked (bits " + held.bits +
                                                     "); mark it with the replace flag to replace that mark"};
        }
    }

    std::string bytes = ReadWholeFile(request.input);
    MarkRequest mark;
    mark.coded = coded;
    // A reference of its own, because the callback below empties `stages` while the cleaned mesh
    // is still needed for the marked points' coordinates.
    const vtkSmartPointer<vtkPolyData> cleaned = stages.cleaned;
    // `bytes` is changed in place, and it is what gets written afterwards. The callback lets the
    // marking drop the loaded stages, and with them this function's hold on the mesh as read, once
    // it no longer needs them.
    const FileMarking marking = MarkFileRecords(request.input, bytes, stages.read.mesh, cleaned, mark,
                                                [&stages] { stages = ModelStages(); });
    report.conversion = false;
    report.format = RecordFormatName(marking.format);
    if (!marking.problem.empty()) {
        throw Refusal{MESHMARK_MARK_REFUSED, "cannot mark " + request.input + " in its own format: " + marking.problem};
    }
    // Summarised before the plan is judged, so a refused model's report still carries the plan's
    // figures.
    report.plan = SummaryOf(marking.plan);
    if (!marking.plan.ok) throw Refusal{MESHMARK_MARK_REFUSED, "cannot mark this model: " + marking.plan.reason};
    report.faceRecords = marking.records;
    report.rotatedRecords = marking.rotatedRecords;
    if (!pending.Write(bytes, reason)) {
        throw Refusal{MESHMARK_MARK_WRITE_FAILED, "cannot write " + request.output + ": " + reason};
    }
    // Releases the model's bytes before the read-back, so that both are not held in memory at
    // once.
    bytes = std::string();

    std::vector<std::array<double, 3>> marked;
    // The points are handed on as coordinates, not as indices into this cleaned mesh.
    for (const std::int64_t point : marking.plan.points) marked.push_back(PointAt(cleaned, point));
    // Reads the pending file from disk, so what is checked is what was written and not the bytes
    // in memory.
    report.verification = VerifyMark(type, pending.path(), coded, report.bits, marked);
    if (!report.verification->verified) {
        throw Refusal{MESHMARK_MARK_NOT_VERIFIED, request.output + " was not written: the marked model does not read back"};
    }
    // Comes only after the check has passed; an earlier commit could put a model that does not
    // read back under the output name.
    if (!pending.Commit(reason)) {
        throw Refusal{MESHMARK_MARK_WRITE_FAILED, "cannot write " + request.output + ": " + reason};
    }
}

}  // namespace

EmbedReport MarkFile(const MarkFileRequest& request) {
    EmbedReport report;
    report.input = request.input;
    report.output = request.output;
    // Only a Refusal is caught here; other exceptions, such as a failed allocation, pass to the
    // caller. The report is filled as Mark goes along, so a refusal keeps what was learned before
    // it.
    try {
        Mark(request, report);
        report.status = MESHMARK_MARK_WRITTEN;
    } catch (const Refusal& refusal) {
        report.status = refusal.status;
        report.error = refusal.reason;
    }
    return report;
}

}  // namespace meshmark
