// meshmark embed: a watermarked copy of a model (or of a synthetic sample)
// that extraction reads back. In the model's own format only the corner order
// inside the rotated face records changes; the file reaches its name only
// after it has been read back.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "analysis/model_stages.h"
#include "analysis/watermark_text.h"
#include "common/constants.h"
#include "decode/code_word.h"
#include "model/load_model.h"
#include "marking/conversion_losses.h"
#include "marking/embed_report.h"
#include "marking/fan_triangulation.h"
#include "marking/file_marking.h"
#include "marking/mesh_writer.h"
#include "marking/pending_file.h"
#include "marking/read_back.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "marking/writable_mesh.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/embed_json.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/embed_text.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/obj_materials.h"
#include "tools/meshmark/os.h"
#include "tools/meshmark/progress_bar.h"
#include "tools/meshmark/recipient_outputs.h"
#include "tools/meshmark/same_file.h"
#ifdef MESHMARK_WITH_REGISTRY
#include "registry/file_digest.h"
#include "registry/registry.h"
#include "tools/meshmark/registry_access.h"
#endif

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Rounds of marking when only the library's points are marked: the points it
// picks in the written file may differ from those in the input, whose point
// order the rotations change.
constexpr int kLibraryPointRounds = 4;

// Filled by the parser and only read afterwards. The Option pointers are kept because their count
// tells an option given with an empty value from one not given at all. A `sample` of 0 means that
// the model is read from INPUT.
struct EmbedOptions {
    std::vector<std::string> files;  // [INPUT] OUTPUT
    std::string bits, text, coded;
    CLI::Option* bitsOption = nullptr;
    CLI::Option* textOption = nullptr;
    CLI::Option* codedOption = nullptr;
    int sample = 0;
    bool ascii = false;
    bool inPlace = false;
    bool remark = false;
    bool libraryPointsOnly = false;
    bool force = false;
    // Copies for recipients, with bits from the registry.
    std::vector<std::string> to;
    std::string toFile, note, registry;
    // Stays null in a build without the registry, so only code built with the registry may ask for
    // its count.
    CLI::Option* noteOption = nullptr;
    bool triangulate = false;
};

// Thrown by a step that must stop the command. RunEmbed and RecipientRun::Execute catch it and
// hand both fields to Finish, which prints the message and returns the status.
struct Failure {
    int status;
    std::string message;
};

// Names what a conversion writes; a copy kept in the input's own format is named after the records
// found in the file instead.
const char* FormatName(MeshFormat format) {
    switch (format) {
        case MeshFormat::StlBinary: return "STL binary";
        case MeshFormat::StlAscii: return "STL ASCII";
        case MeshFormat::PlyBinary: return "PLY binary little-endian";
        case MeshFormat::PlyAscii: return "PLY ASCII";
        case MeshFormat::Obj: return "OBJ";
    }
    return "";
}

// The bits, and the text they spell when they spell one: `0110…, text "hi"`.
std::string BitsAndText(const std::string& bits) {
    // Not every bit string spells text, so TextOfBits may give nothing, and the bits then stand
    // alone.
    const std::optional<std::string> text = TextOfBits(bits);
    return bits + (text ? ", text \"" + *text + "\"" : "");
}

// Lets --ascii keep the input's own format when that is text already. OBJ counts as text, so
// --ascii never forces an OBJ to be converted.
bool IsAscii(RecordFormat format) {
    return format == RecordFormat::Obj || format == RecordFormat::PlyAscii || format == RecordFormat::StlAscii;
}

// The code word to embed, from whichever of --bits, --text and --coded was given.
std::string CodeWordOf(const EmbedOptions& options, std::string& bits) {
    // A raw code word is returned as typed, without passing through the encoder, and `bits` is
    // left untouched, which means empty in a fresh Run. A lower-case x is refused.
    if (options.codedOption->count() > 0) {
        const bool valid = options.coded.size() == static_cast<std::size_t>(kGroupCount) &&
                           options.coded.find_first_not_of("01X") == std::string::npos;
        if (!valid) throw Failure{kExitUsage, "--coded takes 103 characters 0, 1 or X"};
        return options.coded;
    }
    if (options.textOption->count() > 0 && options.text.empty()) {
        throw Failure{kExitUsage, "--text is empty: give 1 to 12 ASCII characters"};
    }
    // 96 bits at 8 bits a character give 12.
    constexpr std::size_t kMaxText = kWatermarkBitCount / 8;
    if (options.textOption->count() > 0 && options.text.size() > kMaxText) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so leaving them out counts
        // characters and not bytes: a two-byte é counts once, though the limit itself is tested in
        // bytes.
        const auto characters = std::count_if(options.text.begin(), options.text.end(),
                                              [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        throw Failure{kExitUsage, "--text is " + std::to_string(characters) + " characters long; the mark holds at most " +
                                      std::to_string(kMaxText) + " ASCII characters, 8 bits each"};
    }
    bits = options.textOption->count() > 0 ? TextToBits(options.text) : options.bits;
    // An empty result is how TextToBits says that the text cannot be turned into bits;
    // EncodeCodeWord tells of unusable bits in the same way, by an empty code word.
    if (bits.empty()) throw Failure{kExitUsage, "--text takes 1 to 12 ASCII characters, and no other"};
    const std::string coded = EncodeCodeWord(bits);
    if (coded.empty()) throw Failure{kExitUsage, "--bits takes 96 characters 0 or 1"};
    return coded;
}

// The size is asked first so that a single read fills the string. A file that cannot be opened, or
// that yields fewer bytes than its size, leaves the stream in a failed state and ends as a
// Failure; an empty file gives an empty string.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(fs::u8path(path), error);
    std::string bytes(error ? 0 : static_cast<std::size_t>(size), '\0');
    if (error || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw Failure{kExitTooFewPoints, "cannot read " + path};
    }
    return bytes;
}

// Called between the long steps, so that an interrupt ends as an ordinary Failure, with the status
// that belongs to the signal, and the same cleaning up is done as for other failures.
void CheckInterrupt() {
    if (Interrupted()) throw Failure{InterruptedStatus(), "interrupted; nothing was written"};
}

// Everything one copy's marking learns, for its report.
struct Run {
    // Filled in as the work proceeds, so that a failure halfway is reported with what was known by
    // then.
    EmbedReport report;
    std::string bits, coded;
    // Positions and not point ids, because the ids in the written file need not match those of the
    // mesh the plan was made on.
    std::vector<std::array<double, 3>> marked;  // where the points marked around lie
};

// Loads INPUT (or makes the sample) once, then marks each copy from it into
// a pending file of its own, in the input's own format or as a conversion,
// and reads the result back.
class Marker {
public:
    // Both arguments are kept by reference and must outlive the Marker.
    Marker(const EmbedOptions& options, const GlobalOptions& global) : options_(options), global_(global) {}

    // `keepRead`: a later copy converts, and the losses of a conversion are
    // counted against the file as read.
    void Load(bool keepRead) {
        keepRead_ = keepRead;
        if (options_.sample > 0) {
            sampleMesh_ = MakeSampleMesh(options_.sample);
            cleaned_ = sampleMesh_.Get();
        } else {
            LoadInput();
            cleaned_ = stages_.cleaned.Get();
        }
        // The mark is looked for before any polygon is split, since splitting changes the polygons
        // that the mark is read from. A model that already holds one is refused here, before a
        // copy has been written.
        CheckHeldMark();
        CheckInterrupt();
        // The polygons split into triangles make a conversion of the model.
        if (options_.triangulate) {
            // When there was nothing to split, the cleaned mesh stays in use, which leaves the
            // input's own format open to Mark.
            triangles_ = FanTriangulate(cleaned_);
            if (triangles_.splitPolygons > 0) cleaned_ = triangles_.mesh;
        }
    }

    vtkPolyData* cleaned() const { return cleaned_; }

    // Marks one copy into `pending`; `last`: no copy follows, so the input's
    // memory may go before the read-back takes its own.
    void Mark(PendingFile& pending, const std::string& output, MeshFormat format, Run& run, bool last) {
        // Plans and writes the copy, reads the file back, and returns only when the mark was found
        // there; otherwise it throws, and the caller never reaches Commit. With
        // --library-points-only this may be repeated, up to 4 rounds in all.
        run.report.heldBits = heldBits_;
        const bool sample = options_.sample > 0;
        RecordFormat inputFormat = RecordFormat::Obj;
        if (options_.triangulate) run.report.triangulatedPolygons = triangles_.splitPolygons;
        // Keeping the own format means patching the input's bytes. That needs an output of the
        // same type, records that are recognised, no split polygon and, with --ascii, records that
        // are text already. A binary PLY written to a .ply with --ascii is converted, while a text
        // PLY written to a .ply stays text even without --ascii. The sample is tested first
        // because files[0] is then the output.
        const bool ownFormat = !sample && triangles_.splitPolygons == 0 &&
                               ModelTypeOfPath(options_.files[0]) == ModelTypeOfPath(output) &&
                               RecordFormatOf(options_.files[0], bytes_, inputFormat) &&
                               (!options_.ascii || IsAscii(inputFormat));
        run.report.conversion = !ownFormat;
        // `format` follows from the output's name and --ascii alone and would call a text PLY kept
        // as it is binary, so the own-format case takes its name from the input's records.
        run.report.format = ownFormat ? RecordFormatName(inputFormat) : FormatName(format);

        MarkRequest request;
        request.coded = run.coded;
        request.libraryPointsOnly = options_.libraryPointsOnly;
        std::string reason;
        // A conversion plans on the mesh as it is written, numbered anew; it
        // is kept only where later rounds name its points.
        vtkSmartPointer<vtkPolyData> converted;
        for (int round = 1;; ++round) {
            // Whether a failed read-back may lead to another round: true in rounds 1 to 3 with
            // --library-points-only, false in round 4 and without the option. While it is true,
            // the input's bytes have to be copied and not moved, because the next round patches
            // them afresh.
            const bool again = options_.libraryPointsOnly && round < kLibraryPointRounds;
            if (ownFormat) {
                const PreparedRecords& records = Records();
                // Each copy, and each round, starts again from the input's bytes.
                std::string bytes = last && !again ? std::move(bytes_) : bytes_;
                const FileMarking marking = MarkPreparedRecords(records, bytes, cleaned_, request);
                if (!marking.problem.empty()) {
                    throw Failure{kExitRefused, "cannot mark " + options_.files[0] + " in its own format: " +
                                                    marking.problem + "; writing another format converts it instead"};
                }
                // The plan is judged before this round writes anything, so a mesh that cannot
                // carry the mark never gets as far as the file.
                Planned(marking.plan, cleaned_, run);
                run.report.faceRecords = marking.records;
                run.report.rotatedRecords = marking.rotatedRecords;
                if (!pending.Write(bytes, reason)) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
            } else {
                converted = WriteConversion(request, format, pending, output, run);
                // Dropped to free its memory before the read-back loads the written file;
                // AddLibraryPoints is the one step that would still search it.
                if (!options_.libraryPointsOnly) converted = nullptr;
            }
            CheckInterrupt();
            // With --library-points-only the input has to stay, since a failed read-back may
            // search the cleaned mesh and start another round from it.
            if (last && !options_.libraryPointsOnly) ReleaseInput();

            // The pending file's name need not end in its type.
            const MarkVerification v =
                VerifyMark(ModelTypeOfPath(output), pending.path(), run.coded, run.bits, run.marked);
            run.report.verification = v;
            // Another round is worth its time only if the library picked a point that was not yet
            // asked for. When none is added, the next round would work from the same request, so
            // the failure is reported at once.
            if (!v.verified && again &&
                AddLibraryPoints(v, converted != nullptr ? converted.Get() : cleaned_, request)) {
                continue;
            }
            if (!v.verified) {
                // A file that does not load and a mark missing around some of its points are told
                // apart; in the remaining case the message stands without a cause.
                throw Failure{kExitNotVerified,
                              output + " was not written: the marked model does not read back" +
                                  (!v.loaded ? " (it does not load)"
                                   : v.everyPoint ? ""
                                                  : " around every point it was marked around")};
            }
            break;
        }
        // The last chance to stop before the caller gives the file its name.
        CheckInterrupt();
    }

private:
    // The tests run from the most basic fault to the finest, so the user hears the first that
    // applies: no regular file, a type that extraction does not read, a file with a problem of its
    // own, too few points. The bytes are read last, once the model is known to be usable.
    void LoadInput() {
        const std::string& input = options_.files[0];
        std::error_code error;
        if (!fs::is_regular_file(fs::u8path(input), error)) throw Failure{kExitTooFewPoints, "cannot read " + input};
        stages_ = LoadModelStages(input);
        if (stages_.type == ModelType::Unsupported) {
            throw Failure{kExitUnsupportedType,
                          "extraction does not read " + input + ": the name must end in OBJ/obj, STL/stl or PLY/ply"};
        }
        // A file that is no mesh of its type says why; a mesh too small, how small.
        if (!stages_.enoughPoints && stages_.stoppedAt != "cleaning" && !stages_.problem.empty()) {
            throw Failure{kExitTooFewPoints, input + ": " + stages_.problem};
        }
        if (!stages_.enoughPoints) {
            throw Failure{kExitTooFewPoints, input + " has " + std::to_string(CountedPoints(stages_.cleaned)) +
                                                 " points after cleaning (or cannot be read); extraction needs more than " +
                                                 std::to_string(kMinPointCount)};
        }
        // Own-format copies start from these bytes, and a conversion's losses are counted against
        // them.
        bytes_ = ReadWholeFile(input);
    }

    // The input's face records traced back from its polygons, once for every copy.
    const PreparedRecords& Records() {
        // Made on first use, so a run that only converts never traces records, while later copies
        // and rounds share the result. Afterwards stages_.read is empty unless Load was told to
        // keep it, so a step that needs the mesh as read must not rely on it without that.
        if (!records_) {
            records_ = PrepareFileRecords(options_.files[0], bytes_, stages_.read.mesh, cleaned_);
            // The map replaces the mesh as read, unless a conversion still counts its losses.
            if (!keepRead_) stages_.read = MeshRead();
        }
        return *records_;
    }

    // cleaned_ points into one of the meshes dropped here, so it is cleared along with them. The
    // Marker has nothing left to mark from after this, which is why Mark calls it for the last
    // copy alone.
    void ReleaseInput() {
        stages_ = ModelStages();
        sampleMesh_ = nullptr;
        triangles_.mesh = nullptr;
        cleaned_ = nullptr;
        bytes_ = std::string();
        records_.reset();
    }

    void CheckHeldMark() {
        const ReadBack held = ReadLikeTheLibrary(cleaned_);
        if (!ReadsAsMarked(held)) return;
        // Kept for the report: with --remark, Mark passes these bits on as the mark that was
        // replaced.
        heldBits_ = held.bits;
        if (!options_.remark) {
            throw Failure{kExitRefused, (options_.sample > 0 ? std::string("the sample") : options_.files[0]) +
                                            " already reads as marked (bits " + BitsAndText(held.bits) +
                                            "); give --remark to replace that mark"};
        }
        if (!global_.quiet && !global_.json) {
            std::cerr << "meshmark: replacing the mark that held bits " << BitsAndText(held.bits) << "\n";
        }
    }

    // Records the plan, and refuses the model when it cannot carry the mark.
    void Planned(const EmbedResult& plan, vtkPolyData* cleaned, Run& run) {
        // Stored before the refusal, so the report on a refused model still shows how the plan
        // went.
        run.report.plan = SummaryOf(plan);
        if (!plan.ok) throw Failure{kExitRefused, RefusalText(plan)};
        // Every round plans anew, so the places from the round before are cleared; otherwise the
        // points that both plans share would be listed twice.
        run.marked.clear();
        for (const std::int64_t point : plan.points) run.marked.push_back(PointAt(cleaned, point));
        if (options_.libraryPointsOnly && plan.points.size() < plan.tiedPoints) {
            const std::string warning = "marked around " + std::to_string(plan.points.size()) + " of the " +
                                        std::to_string(plan.tiedPoints) +
                                        " points of highest valence, those this library reads; a reader that picks "
                                        "another of them will not read the mark";
            // The text is renewed in each round, since the number of points marked around can
            // grow, but it is printed once for a copy: the first time, the report holds no warning
            // yet.
            const bool first = !run.report.warning;
            run.report.warning = warning;
            if (first && !global_.quiet && !global_.json) std::cerr << "meshmark: warning: " << warning << "\n";
        }
    }

    // Writes the converted mesh and returns it, as planned and rotated.
    vtkSmartPointer<vtkPolyData> WriteConversion(const MarkRequest& request, MeshFormat format, PendingFile& pending,
                                                 const std::string& output, Run& run) {
        const WritableMesh writable = MakeWritable(cleaned_);
        // Drops the point arrays, such as normals or colours, so that the writer finds none of
        // them on the mesh.
        writable.mesh->GetPointData()->Initialize();
        // The mark lives in the order of the corners, so a format that would not keep that order
        // for this mesh is refused before any planning.
        if (const std::string loss = CornerOrderLoss(writable.mesh, format); !loss.empty()) {
            throw Failure{kExitRefused, "cannot mark " + output + ": " + loss};
        }
        // Counted on the mesh that is about to be written, since that is the one extraction will
        // meet. For a sample this is the first such test, as LoadInput is not run for it.
        if (!HasEnoughPoints(writable.mesh)) {
            throw Failure{kExitTooFewPoints, "the mesh has " + std::to_string(CountedPoints(writable.mesh)) +
                                                 " points as written; extraction needs more than " +
                                                 std::to_string(kMinPointCount)};
        }
        const EmbedResult plan = PlanWatermark(writable.mesh, request);
        Planned(plan, writable.mesh, run);
        // The mesh is turned only after Planned has accepted the plan. It is then both what gets
        // written and what AddLibraryPoints searches when the read-back fails.
        ApplyRotations(writable.mesh, plan.rotations);
        // The losses are worked out at the first conversion and kept in leftOut_, so later copies
        // reuse them and the note is printed once. The call needs the mesh as read, which Records
        // would drop if Load had not been told to keep it. A sample has no input to lose anything
        // from.
        if (options_.sample == 0 && !run.report.leftOut) {  // once, not each round
            if (!leftOut_) {
                leftOut_ = ConversionLosses(options_.files[0], bytes_, stages_.read.mesh, stages_.cleaned, format);
                if (!leftOut_->empty() && !global_.quiet && !global_.json) {
                    std::string text;
                    for (const std::string& loss : *leftOut_) text += (text.empty() ? "" : ", ") + loss;
                    std::cerr << "meshmark: left out: " << text << "\n";
                }
            }
            run.report.leftOut = leftOut_;
        }
        std::string reason;
        bool written = pending.Write("", reason);  // a later round starts the file again
        if (written) {
            // Cleared so that a reason taken from errno belongs to this write and not to some
            // earlier call.
            errno = 0;
            WriteMesh(writable.mesh, pending.stream(), format);
            written = pending.Finish(reason);  // which tells a failed write's reason too
        }
        if (!written) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
        return writable.mesh;
    }

    // The points the library read in the written file join those marked around.
    bool AddLibraryPoints(const MarkVerification& v, vtkPolyData* cleaned, MarkRequest& request) {
        // The read-back gives places while the request takes point ids, so each place is looked up
        // by its exact coordinates and the first match is used. A point already asked for is not
        // added twice. The result is true only when the request grew, which tells Mark whether
        // another round can differ from the last.
        bool added = false;
        for (const auto& place : v.library.points) {
            for (vtkIdType id = 0; id < cleaned->GetNumberOfPoints(); ++id) {
                if (PointAt(cleaned, id) != place) continue;
                if (std::find(request.alsoAround.begin(), request.alsoAround.end(), id) == request.alsoAround.end()) {
                    request.alsoAround.push_back(id);
                    added = true;
                }
                break;
            }
        }
        return added;
    }

    const EmbedOptions& options_;
    const GlobalOptions& global_;
    bool keepRead_ = false;
    ModelStages stages_;
    vtkSmartPointer<vtkPolyData> sampleMesh_;
    Triangulation triangles_;  // with --triangulate: the mesh marked in place of the cleaned one
    // Owns nothing: it points into stages_, sampleMesh_ or triangles_, whichever holds the mesh in
    // use, and is valid only as long as that mesh is.
    vtkPolyData* cleaned_ = nullptr;
    std::string bytes_;
    std::optional<PreparedRecords> records_;
    std::optional<std::string> heldBits_;
    std::optional<std::vector<std::string>> leftOut_;
};

// Whether the output is of INPUT's own type and form, so marking it changes
// only corner order; otherwise a conversion.
bool IsConversion(const EmbedOptions& options, const std::string& output) {
    // Judged from names and options, before the file is read, to decide whether the mesh as read
    // has to be kept. Mark decides again from the records: a text PLY written to a .ply with
    // --ascii counts as a conversion here and is still marked in its own format there, which costs
    // some memory and changes nothing in the result.
    return options.sample > 0 || ModelTypeOfPath(options.files[0]) != ModelTypeOfPath(output) || options.ascii;
}

// Checks made before any work, for each file about to be written.
void CheckOutput(const EmbedOptions& options, const std::string& output) {
    // The read-back chooses its reader by this name, so a name that extraction does not know is
    // refused before any work.
    if (!MeshFormatForPath(output, options.ascii)) {
        throw Failure{kExitUnsupportedType,
                      "extraction would not read " + output + ": the name must end in OBJ/obj, STL/stl or PLY/ply"};
    }
    const bool sample = options.sample > 0;
    // This test comes before the one for an existing file, so --force alone does not allow the
    // input to be overwritten; that takes --in-place.
    if (!sample && !options.inPlace && SameFile(options.files[0], output)) {
        throw Failure{kExitUsage, output + " is the input; give --in-place to mark the model in place"};
    }
    const bool replacesInput = !sample && options.inPlace && SameFile(options.files[0], output);
    std::error_code absent;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing and needs --force.
    if (!options.force && !replacesInput && fs::symlink_status(fs::u8path(output), absent).type() != fs::file_type::not_found) {
        throw Failure{kExitUsage, output + " exists; give --force to replace it"};
    }
}

// Once the file has its name: an OBJ's material files beside it.
void CopyMaterials(const EmbedOptions& options, const GlobalOptions& global, const std::string& output, Run& run) {
    if (options.sample > 0 || ModelTypeOfPath(options.files[0]) != ModelType::Obj || ModelTypeOfPath(output) != ModelType::Obj) {
        return;
    }
    // The model is already in place by now, so trouble with a material file becomes a warning and
    // leaves the exit status as it is.
    const MaterialCopies copies = CopyObjMaterials(options.files[0], output, options.force);
    run.report.materialsCopied = copies.copied;
    run.report.materialWarnings = copies.warnings;
    for (const std::string& warning : copies.warnings) {
        if (!global.json && !global.quiet) std::cerr << "meshmark embed: warning: " << warning << "\n";
    }
}

// Prints a copy's report (and its failure) and gives its status.
int Finish(const GlobalOptions& global, Run& run, int status, const std::string& message) {
    run.report.status = status;
    // Errors go to stderr even with --quiet. With --json a failed copy still gets its line on
    // stdout, whereas the text report is kept for success.
    if (!message.empty()) {
        run.report.error = message;
        std::cerr << "meshmark embed: " << message << "\n";
    }
    if (global.json) std::cout << JsonLine(EmbedJson(run.report)) << "\n";
    if (status == kExitOk && !global.json && !global.quiet) PrintEmbedText(std::cout, run.report);
    // Flushed for each copy, so that whoever reads the output of a long run sees a report as soon
    // as its copy is done.
    std::cout.flush();
    return status;
}

// The mark given with --bits, --text or --coded, into `run`.
void TakeGivenMark(const EmbedOptions& options, Run& run) {
    // Counts the options given and not their values, so an empty --text is taken as the choice
    // made and is refused by CodeWordOf with a message of its own. No mark, or two at once, is
    // refused here.
    const std::size_t marks = options.bitsOption->count() + options.textOption->count() + options.codedOption->count();
    if (marks != 1) throw Failure{kExitUsage, "give the watermark with one of --bits and --text, or --to RECIPIENT"};
    run.coded = CodeWordOf(options, run.bits);
    run.report.bits = run.bits;
    run.report.codeWord = run.coded;
}

// Marks a single file. The report gets its file names before the first check, so even a usage
// error says which files it concerns. Then come the cheap checks, the pending file, loading,
// marking with its read-back, the rename and the materials. The target keeps its old content until
// Commit.
int RunEmbed(const EmbedOptions& options, const GlobalOptions& global) {
    Run run;
    const bool sample = options.sample > 0;
    // One name is enough for a sample, or for --in-place, where files[0] and files.back() are the
    // same entry; otherwise INPUT and OUTPUT are both due.
    const std::size_t wanted = sample || (options.inPlace && options.files.size() == 1) ? 1u : 2u;
    const std::string output = options.files.empty() ? std::string() : options.files.back();
    if (!sample && !options.files.empty()) run.report.input = options.files[0];
    if (sample) run.report.sample = options.sample;
    run.report.output = output;
    try {
        if (options.files.size() != wanted) {
            throw Failure{kExitUsage, "give INPUT and OUTPUT, INPUT alone with --in-place, or --sample N and OUTPUT"};
        }
        TakeGivenMark(options, run);
        CheckOutput(options, output);
        // Declared before the pending file and so destroyed after it: the guard still stands while
        // an uncommitted file is being cleaned up.
        InterruptGuard guard;
        PendingFile pending(output);
        std::string reason;
        // Known before the work starts: whether the target may be replaced,
        // and whether its folder takes a file.
        if (!pending.Create(reason)) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
        Marker marker(options, global);
        marker.Load(IsConversion(options, output));
        marker.Mark(pending, output, *MeshFormatForPath(output, options.ascii), run, true);
        if (!pending.Commit(reason)) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
        CopyMaterials(options, global, output, run);
        return Finish(global, run, kExitOk, "");
    } catch (const Failure& failure) {
        return Finish(global, run, failure.status, failure.message);
    }
}

#ifdef MESHMARK_WITH_REGISTRY
// embed --to: the copies of one model for its recipients, each with fresh
// bits from the registry. The order keeps a file in place only with its
// record: bits reserved for every copy first (one transaction), then for
// each copy in turn the pending file written and read back, its SHA-256
// recorded (Complete), and only then the rename; a copy that is not written
// has its reservation removed again.
class RecipientRun {
public:
    RecipientRun(const EmbedOptions& options, const GlobalOptions& global) : options_(options), global_(global) {}

    // Gives each planned copy one report, however the run ends. If copy 2 of 3 fails, copy 1 stays
    // in place with its record, copy 2 reports its own failure, and copy 3 is reported as not
    // written because of it. The status returned is that of the failure which stopped the run.
    int Execute() {
        try {
            Plan();
        } catch (const Failure& failure) {
            // Nothing has been reserved yet, so one report stands for the whole request and there
            // is no record to remove.
            meshmark::cli::Run failed;
            failed.report.input = options_.files.empty() ? std::nullopt : std::optional<std::string>(options_.files[0]);
            failed.report.output = options_.files.empty() ? std::string() : options_.files.back();
            return Finish(global_, failed, failure.status, failure.message);
        }
        InterruptGuard guard;
        Marker marker(options_, global_);
        int status = kExitOk;
        std::size_t next = 0;  // the first copy not yet settled
        try {
            // A single converting copy is enough to need the mesh as read, even when own-format
            // copies are marked before it.
            marker.Load(std::any_of(copies_.begin(), copies_.end(),
                                    [&](const RecipientCopy& c) { return IsConversion(options_, c.output); }));
            Reserve(marker.cleaned());
            ProgressBar progress(copies_.size(), !global_.quiet && !global_.json);
            for (; next < copies_.size(); ++next) {
                MarkCopy(marker, next);
                // The bar is cleared before the report is printed, so that the two do not end up
                // on one terminal line.
                progress.Clear();
                Finish(global_, runs_[next], kExitOk, "");
                progress.Update(next + 1);
            }
        } catch (const Failure& failure) {
            status = failure.status;
            // runs_ is filled at the end of Reserve, so it is still empty when loading or
            // reserving failed, and one report then covers the request.
            if (next < runs_.size()) {
                // Forgotten has to run before Finish, because it also takes the record's id out of
                // the report that Finish prints.
                const std::string message = failure.message + Forgotten(next);
                Finish(global_, runs_[next], failure.status, message);
                for (std::size_t i = next + 1; i < runs_.size(); ++i) {
                    Finish(global_, runs_[i], failure.status,
                           runs_[i].report.output + " was not written: the copy for " + copies_[next].recipient +
                               " failed first" + Forgotten(i));
                }
            } else {
                meshmark::cli::Run failed;
                failed.report.input = options_.files[0];
                failed.report.output = options_.files.back();
                Finish(global_, failed, failure.status, failure.message);
            }
        }
        return status;
    }

private:
    // Every check that needs no work: the recipients, their files, the mark.
    void Plan() {
        if (options_.bitsOption->count() + options_.textOption->count() + options_.codedOption->count() > 0) {
            throw Failure{kExitUsage, "--to takes fresh bits from the registry: give it without --bits and --text"};
        }
        if (options_.sample > 0) throw Failure{kExitUsage, "--to marks a copy of INPUT: give INPUT and OUTPUT"};
        if (options_.inPlace) throw Failure{kExitUsage, "--to writes a copy for each recipient: give OUTPUT, not --in-place"};
        if (options_.files.size() != 2) throw Failure{kExitUsage, "give INPUT and OUTPUT with --to"};
        std::vector<std::string> recipients = options_.to;
        if (!options_.toFile.empty()) {
            std::string reason;
            const std::optional<std::vector<std::string>> listed = ReadRecipientFile(options_.toFile, reason);
            if (!listed) throw Failure{kExitUsage, "--to-file: " + reason};
            recipients.insert(recipients.end(), listed->begin(), listed->end());
        }
        // An empty list has two causes, each with its own message: --note was given alone, or the
        // file named nobody.
        if (recipients.empty()) {
            throw Failure{kExitUsage, options_.to.empty() && options_.toFile.empty()
                                          ? "--note goes with --to or --to-file: the registry keeps it with each copy"
                                          : "--to-file " + options_.toFile + " names no recipient"};
        }
        std::string reason;
        const std::optional<std::vector<RecipientCopy>> copies =
            RecipientOutputs(options_.files[0], options_.files[1], recipients, reason);
        if (!copies) throw Failure{kExitUsage, reason};
        copies_ = *copies;
        // Each output is checked before the first is written, so a file in the way at the end of
        // the list stops the run before a record is made.
        for (const RecipientCopy& copy : copies_) CheckOutput(options_, copy.output);
        location_ = ChosenRegistryOrFailure();
    }

    std::string ChosenRegistryOrFailure() {
        // Choosing a location can fail before there is a registry to name, so this message carries
        // the detail alone, where RegistryCall puts the registry's name in front.
        try {
            return ChosenRegistry(options_.registry);
        } catch (const registry::RegistryError& error) {
            throw Failure{StatusOfRegistryError(error), error.detail()};
        }
    }

    // The registry is opened only once the model has loaded: a model that
    // cannot be marked makes no registry.
    void Reserve(vtkPolyData* cleaned) {
        std::string reason;
        // Taken before the registry is opened, so an input that cannot be read leaves the registry
        // alone.
        const std::optional<registry::FileDigest> source = registry::DigestFile(options_.files[0], reason);
        if (!source) throw Failure{kExitTooFewPoints, "cannot read " + options_.files[0] + ": " + reason};
        std::vector<registry::CopyRequest> requests;
        for (const RecipientCopy& copy : copies_) {
            // The count decides and not the text: --note with an empty value is passed on as an
            // empty note, a missing --note as none.
            requests.emplace_back(copy.recipient,
                                  options_.noteOption->count() > 0 ? std::optional<std::string>(options_.note) : std::nullopt);
        }
        const registry::SourceModel model{source->sha256, fs::u8path(options_.files[0]).filename().u8string(),
                                          static_cast<std::int64_t>(cleaned->GetNumberOfPoints())};
        RegistryCall([&] {
            registry_ = std::make_unique<registry::Registry>(registry::Registry::Open(location_, registry::OpenOptions{true}));
            records_ = registry_->Reserve(model, requests);
        });
        // From here until its file has been renamed into place, a copy's record is provisional,
        // and Forgotten may remove it.
        reserved_.assign(records_.size(), true);
        // copies_, records_, reserved_ and runs_ share one index, so record i has to answer
        // request i; in another order, one recipient's bits would be embedded in the file meant
        // for another.
        for (std::size_t i = 0; i < copies_.size(); ++i) {
            meshmark::cli::Run run;
            run.report.input = options_.files[0];
            run.report.output = copies_[i].output;
            run.report.recipient = copies_[i].recipient;
            run.report.recordId = records_[i].id;
            run.report.registry = registry_->Name();
            run.bits = records_[i].bits.Bits();
            run.coded = EncodeCodeWord(run.bits);
            run.report.bits = run.bits;
            run.report.codeWord = run.coded;
            runs_.push_back(std::move(run));
        }
    }

    void MarkCopy(Marker& marker, std::size_t i) {
        const std::string& output = copies_[i].output;
        meshmark::cli::Run& run = runs_[i];
        PendingFile pending(output);
        std::string reason;
        if (!pending.Create(reason)) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
        marker.Mark(pending, output, *MeshFormatForPath(output, options_.ascii), run, i + 1 == copies_.size());
        // Taken under the temporary name: a rename does not alter the bytes, so this is also the
        // digest of the finished file.
        const std::optional<registry::FileDigest> written = registry::DigestFile(pending.path(), reason);
        if (!written) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
        // Recorded before the rename, so that no file stands under its name without a completed
        // record. If the rename then fails, reserved_ is still true and Forgotten removes the
        // record that was just completed.
        RegistryCall([&] { registry_->Complete(records_[i].id, *written); });
        if (!pending.Commit(reason)) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
        reserved_[i] = false;
        CopyMaterials(options_, global_, output, run);
    }

    // Removes the record of a copy that was not written; the words to add
    // to its failure when that fails too.
    std::string Forgotten(std::size_t i) {
        // There is nothing to remove when no record was reserved, when the file is in place, or
        // when the record has already gone.
        if (i >= reserved_.size() || !reserved_[i]) return "";
        runs_[i].report.recordId.reset();
        // Caught here and not passed on, because this runs inside Execute's handler, where the
        // remaining copies still have to be reported. A record that stays behind is named, so that
        // the user can find it.
        try {
            registry_->Remove(records_[i].id);
            reserved_[i] = false;
            return "";
        } catch (const registry::RegistryError& error) {
            return "; its record, copy #" + std::to_string(records_[i].id) + ", could not be removed: " + error.detail();
        }
    }

    // Turns a registry error into a Failure, so that Execute needs no second handler for what
    // Reserve and MarkCopy ask of the registry.
    template <typename Call>
    void RegistryCall(const Call& call) {
        try {
            call();
        } catch (const registry::RegistryError& error) {
            throw Failure{StatusOfRegistryError(error), error.registry() + ": " + error.detail()};
        }
    }

    const EmbedOptions& options_;
    const GlobalOptions& global_;
    std::vector<RecipientCopy> copies_;
    std::string location_;
    std::unique_ptr<registry::Registry> registry_;
    std::vector<registry::Record> records_;
    std::vector<bool> reserved_;  // a record that stands for no file in place
    std::vector<meshmark::cli::Run> runs_;
};
#endif

}  // namespace

// The parser writes into `options` after this function has returned, so the callback and the
// runner share ownership of it. `global` and `runner` are held by reference and must outlive both
// the parse and the run.
void AddEmbedCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto options = std::make_shared<EmbedOptions>();
    CLI::App* command = app.add_subcommand("embed", "Write a watermarked copy of a model, checked by reading it back.");
    command->footer(
        "  meshmark embed INPUT OUTPUT (--bits BITS | --text TEXT) [--ascii] [--remark] [--library-points-only]\n"
        "                [--triangulate]\n"
        "  meshmark embed --in-place MODEL (--bits BITS | --text TEXT)\n"
        "  meshmark embed --sample POINTS OUTPUT (--bits BITS | --text TEXT) [--ascii]\n"
#ifdef MESHMARK_WITH_REGISTRY
        "  meshmark embed INPUT OUTPUT --to RECIPIENT [--to ...] [--to-file FILE] [--note TEXT] [--registry LOC]\n\n"
        "--to marks a copy for each recipient with bits the registry draws (meshmark trace tells later whose\n"
        "copy a model is). Several recipients need an OUTPUT holding {recipient} (copies/{recipient}.ply),\n"
        "replaced by each name made safe for a file, or an existing folder (one STEM-NAME.EXT each).\n"
        "INPUT is loaded once; each copy is recorded before it takes its name, and its record is removed\n"
        "again when it is not written.\n"
#endif
        "\n"
        "When OUTPUT has INPUT's type, OUTPUT is INPUT byte for byte except the order of corners inside the\n"
        "face records that carry the mark; otherwise the model is converted (the report says what that\n"
        "leaves out). OUTPUT's last three characters choose the type: OBJ/obj, STL/stl or PLY/ply (STL and\n"
        "PLY binary unless --ascii). The file is written in OUTPUT's folder without a name (elsewhere than\n"
        "on Linux, under a hidden one) and takes OUTPUT's name only once it reads back. An existing OUTPUT\n"
        "is replaced only with --force, and keeps its permissions, owner and group. A marked OBJ written\n"
        "into another folder gets copies of the material files (and textures) its mtllib lines name.\n\n"
        "Exit status: 0 written and read back; 2 bad arguments; 3 too few points or unreadable; 4 a type\n"
        "extraction does not read; 7 the model cannot carry the mark, or already carries one; 8 cannot\n"
        "write (a full disk, a read-only file); 9 the marked model does not read back (nothing is written);\n"
        "10 the registry cannot be used (locked, read-only, damaged, newer, unreachable);\n"
        "128 plus the signal's number when interrupted (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).");
    // The parser lets one or two names through; which number is right depends on the other options
    // and is checked in RunEmbed and in RecipientRun::Plan.
    command->add_option("files", options->files, "INPUT and OUTPUT; INPUT alone with --in-place; OUTPUT alone with --sample")
        ->expected(1, 2);
    options->bitsOption = command->add_option("--bits", options->bits, "the watermark: 96 characters 0 or 1");
    options->textOption = command->add_option("--text", options->text, "the watermark: 1 to 12 ASCII characters, 8 bits each");
    // Test models with a damaged or undecided code word.
    options->codedOption = command->add_option("--coded", options->coded, "a raw code word: 103 characters 0, 1 or X");
    // An empty group name keeps the option out of the help, while it is still parsed.
    options->codedOption->group("");
    command->add_option("--sample", options->sample, "mark a synthetic rippled grid of this many points instead of INPUT")
        ->check(CLI::Range(16, 50000000));
    command->add_flag("--ascii", options->ascii, "write STL or PLY as text");
    command->add_flag("--in-place", options->inPlace, "replace INPUT with the marked model");
    command->add_flag("--remark", options->remark, "mark a model that already reads as marked, replacing its mark");
    command->add_flag("--force", options->force,
                      "replace an existing OUTPUT (and the material files an OBJ brings beside it)");
    command->add_flag("--library-points-only", options->libraryPointsOnly,
                      "when too many points tie at the highest valence, mark only around those this library reads");
#ifdef MESHMARK_WITH_REGISTRY
    command->add_option("--to", options->to,
                        "mark a copy for this recipient, with fresh bits the registry records (repeat for several)");
    command->add_option("--to-file", options->toFile, "mark a copy for each recipient this file names, one per line");
    options->noteOption = command->add_option("--note", options->note, "a note the registry keeps with each copy");
    AddRegistryOption(*command, options->registry);
#endif
    command->add_flag("--triangulate", options->triangulate,
                      "split polygons of more than three corners into triangles and mark those: a conversion, even "
                      "to INPUT's type");
    // CLI11 calls this once the subcommand has been parsed. It only stores the work; running it
    // later gives the exit status.
    command->callback([&runner, &global, options] {
        runner = [&global, options] {
#ifdef MESHMARK_WITH_REGISTRY
            // --note alone also goes this way, so that Plan can refuse it with a message of its
            // own and the note is not silently dropped.
            if (!options->to.empty() || !options->toFile.empty() || options->noteOption->count() > 0) {
                return RecipientRun(*options, global).Execute();
            }
#endif
            return RunEmbed(*options, global);
        };
    });
}

}  // namespace meshmark::cli
