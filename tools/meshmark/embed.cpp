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
#include "tools/meshmark/embed_text.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/os.h"
#include "tools/meshmark/same_file.h"

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Rounds of marking when only the library's points are marked: the points it
// picks in the written file may differ from those in the input, whose point
// order the rotations change.
constexpr int kLibraryPointRounds = 4;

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
    bool triangulate = false;
};

struct Failure {
    int status;
    std::string message;
};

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

bool IsAscii(RecordFormat format) {
    return format == RecordFormat::Obj || format == RecordFormat::PlyAscii || format == RecordFormat::StlAscii;
}

// The code word to embed, from whichever of --bits, --text and --coded was given.
std::string CodeWordOf(const EmbedOptions& options, std::string& bits) {
    if (options.codedOption->count() > 0) {
        const bool valid = options.coded.size() == static_cast<std::size_t>(kGroupCount) &&
                           options.coded.find_first_not_of("01X") == std::string::npos;
        if (!valid) throw Failure{kExitUsage, "--coded takes 103 characters 0, 1 or X"};
        return options.coded;
    }
    if (options.textOption->count() > 0 && options.text.empty()) {
        throw Failure{kExitUsage, "--text is empty: give 1 to 12 ASCII characters"};
    }
    bits = options.textOption->count() > 0 ? TextToBits(options.text) : options.bits;
    if (bits.empty()) throw Failure{kExitUsage, "--text takes 1 to 12 ASCII characters"};
    const std::string coded = EncodeCodeWord(bits);
    if (coded.empty()) throw Failure{kExitUsage, "--bits takes 96 characters 0 or 1"};
    return coded;
}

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

void CheckInterrupt() {
    if (Interrupted()) throw Failure{InterruptedStatus(), "interrupted; nothing was written"};
}

// Everything one run learns, for the report.
struct Run {
    EmbedReport report;
    std::string bits, coded;
    std::vector<std::array<double, 3>> marked;  // where the points marked around lie
};

// Marks `input` into `pending`, in the input's own format or as a
// conversion, and reads the result back.
class Marker {
public:
    Marker(const EmbedOptions& options, const GlobalOptions& global, Run& run)
        : options_(options), global_(global), run_(run) {}

    int Mark(const std::string& output, MeshFormat format) {
        PendingFile pending(output);
        std::string reason;
        // Known before the work starts: whether the target may be replaced,
        // and whether its folder takes a file.
        if (!pending.Create(reason)) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};

        const bool sample = options_.sample > 0;
        vtkSmartPointer<vtkPolyData> sampleMesh;
        if (sample) {
            sampleMesh = MakeSampleMesh(options_.sample);
        } else {
            Load();
        }
        vtkPolyData* cleaned = sample ? sampleMesh.Get() : stages_.cleaned.Get();
        CheckHeldMark(cleaned);
        CheckInterrupt();
        // The polygons split into triangles make a conversion of the model.
        Triangulation triangles;
        if (options_.triangulate) {
            triangles = FanTriangulate(cleaned);
            run_.report.triangulatedPolygons = triangles.splitPolygons;
            if (triangles.splitPolygons > 0) cleaned = triangles.mesh;
        }

        RecordFormat inputFormat = RecordFormat::Obj;
        const bool ownFormat = !sample && triangles.splitPolygons == 0 &&
                               ModelTypeOfPath(options_.files[0]) == ModelTypeOfPath(output) &&
                               RecordFormatOf(options_.files[0], bytes_, inputFormat) &&
                               (!options_.ascii || IsAscii(inputFormat));
        run_.report.conversion = !ownFormat;
        run_.report.format = ownFormat ? RecordFormatName(inputFormat) : FormatName(format);

        MarkRequest request;
        request.coded = run_.coded;
        request.libraryPointsOnly = options_.libraryPointsOnly;
        // A conversion plans on the mesh as it is written, numbered anew; it
        // is kept only where later rounds name its points.
        vtkSmartPointer<vtkPolyData> converted;
        for (int round = 1;; ++round) {
            std::string bytes;
            if (ownFormat) {
                // Later rounds start again from the input's bytes.
                bytes = round < kLibraryPointRounds && options_.libraryPointsOnly ? bytes_ : std::move(bytes_);
                const FileMarking marking =
                    MarkFileRecords(options_.files[0], bytes, stages_.read.mesh, cleaned, request, [this] {
                        if (options_.libraryPointsOnly) return;
                        stages_.read = MeshRead();
                    });
                if (!marking.problem.empty()) {
                    throw Failure{kExitRefused, "cannot mark " + options_.files[0] + " in its own format: " +
                                                    marking.problem + "; writing another format converts it instead"};
                }
                Planned(marking.plan, cleaned);
                run_.report.faceRecords = marking.records;
                run_.report.rotatedRecords = marking.rotatedRecords;
                if (!pending.Write(bytes, reason)) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
                bytes = std::string();
            } else {
                converted = WriteConversion(cleaned, request, format, pending);
                if (!options_.libraryPointsOnly) converted = nullptr;
            }
            CheckInterrupt();
            if (!options_.libraryPointsOnly) ReleaseInput();

            // The pending file's name need not end in its type.
            const MarkVerification v =
                VerifyMark(ModelTypeOfPath(output), pending.path(), run_.coded, run_.bits, run_.marked);
            run_.report.verification = v;
            if (!v.verified && options_.libraryPointsOnly && round < kLibraryPointRounds &&
                AddLibraryPoints(v, converted != nullptr ? converted.Get() : cleaned, request)) {
                continue;
            }
            if (!v.verified) {
                throw Failure{kExitNotVerified,
                              output + " was not written: the marked model does not read back" +
                                  (!v.loaded ? " (it does not load)"
                                   : v.everyPoint ? ""
                                                  : " around every point it was marked around")};
            }
            break;
        }
        CheckInterrupt();
        if (!pending.Commit(reason)) throw Failure{kExitWriteFailed, "cannot write " + output + ": " + reason};
        return kExitOk;
    }

private:
    void Load() {
        const std::string& input = options_.files[0];
        std::error_code error;
        if (!fs::is_regular_file(fs::u8path(input), error)) throw Failure{kExitTooFewPoints, "cannot read " + input};
        stages_ = LoadModelStages(input);
        if (stages_.type == ModelType::Unsupported) {
            throw Failure{kExitUnsupportedType,
                          "extraction does not read " + input + ": the name must end in OBJ/obj, STL/stl or PLY/ply"};
        }
        if (!stages_.enoughPoints) {
            throw Failure{kExitTooFewPoints, input + " has " + std::to_string(CountedPoints(stages_.cleaned)) +
                                                 " points after cleaning (or cannot be read); extraction needs more than " +
                                                 std::to_string(kMinPointCount)};
        }
        bytes_ = ReadWholeFile(input);
    }

    void ReleaseInput() {
        stages_ = ModelStages();
        bytes_ = std::string();
    }

    void CheckHeldMark(vtkPolyData* cleaned) {
        const ReadBack held = ReadLikeTheLibrary(cleaned);
        if (!ReadsAsMarked(held)) return;
        run_.report.heldBits = held.bits;
        if (!options_.remark) {
            throw Failure{kExitRefused, (options_.sample > 0 ? std::string("the sample") : options_.files[0]) +
                                            " already reads as marked (bits " + held.bits +
                                            "); give --remark to replace that mark"};
        }
        if (!global_.quiet && !global_.json) std::cerr << "meshmark: replacing the mark that held bits " << held.bits << "\n";
    }

    // Records the plan, and refuses the model when it cannot carry the mark.
    void Planned(const EmbedResult& plan, vtkPolyData* cleaned) {
        run_.report.plan = SummaryOf(plan);
        if (!plan.ok) throw Failure{kExitRefused, RefusalText(plan)};
        run_.marked.clear();
        for (const std::int64_t point : plan.points) run_.marked.push_back(PointAt(cleaned, point));
        if (options_.libraryPointsOnly && plan.points.size() < plan.tiedPoints) {
            const std::string warning = "marked around " + std::to_string(plan.points.size()) + " of the " +
                                        std::to_string(plan.tiedPoints) +
                                        " points of highest valence, those this library reads; a reader that picks "
                                        "another of them will not read the mark";
            run_.report.warning = warning;
            if (!global_.quiet && !global_.json) std::cerr << "meshmark: warning: " << warning << "\n";
        }
    }

    // Writes the converted mesh and returns it, as planned and rotated.
    vtkSmartPointer<vtkPolyData> WriteConversion(vtkPolyData* cleaned, const MarkRequest& request, MeshFormat format,
                                                 PendingFile& pending) {
        const WritableMesh writable = MakeWritable(cleaned);
        writable.mesh->GetPointData()->Initialize();
        if (const std::string loss = CornerOrderLoss(writable.mesh, format); !loss.empty()) {
            throw Failure{kExitRefused, "cannot mark " + options_.files.back() + ": " + loss};
        }
        if (!HasEnoughPoints(writable.mesh)) {
            throw Failure{kExitTooFewPoints, "the mesh has " + std::to_string(CountedPoints(writable.mesh)) +
                                                 " points as written; extraction needs more than " +
                                                 std::to_string(kMinPointCount)};
        }
        const EmbedResult plan = PlanWatermark(writable.mesh, request);
        Planned(plan, writable.mesh);
        ApplyRotations(writable.mesh, plan.rotations);
        if (options_.sample == 0 && !run_.report.leftOut) {  // once, not each round
            const std::vector<std::string> losses =
                ConversionLosses(options_.files[0], bytes_, stages_.read.mesh, stages_.cleaned, format);
            run_.report.leftOut = losses;
            if (!losses.empty() && !global_.quiet && !global_.json) {
                std::string text;
                for (const std::string& loss : losses) text += (text.empty() ? "" : ", ") + loss;
                std::cerr << "meshmark: left out: " << text << "\n";
            }
        }
        std::string reason;
        bool written = pending.Write("", reason);  // a later round starts the file again
        if (written) {
            errno = 0;
            WriteMesh(writable.mesh, pending.stream(), format);
            written = pending.Finish(reason);  // which tells a failed write's reason too
        }
        if (!written) throw Failure{kExitWriteFailed, "cannot write " + options_.files.back() + ": " + reason};
        return writable.mesh;
    }

    // The points the library read in the written file join those marked around.
    bool AddLibraryPoints(const MarkVerification& v, vtkPolyData* cleaned, MarkRequest& request) {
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
    Run& run_;
    ModelStages stages_;
    std::string bytes_;
};

int RunEmbed(const EmbedOptions& options, const GlobalOptions& global) {
    Run run;
    const bool sample = options.sample > 0;
    const std::size_t wanted = sample || (options.inPlace && options.files.size() == 1) ? 1u : 2u;
    const std::string output = options.files.empty() ? std::string() : options.files.back();
    if (!sample && !options.files.empty()) run.report.input = options.files[0];
    if (sample) run.report.sample = options.sample;
    run.report.output = output;
    auto finish = [&](int status, const std::string& message) {
        run.report.status = status;
        if (!message.empty()) {
            run.report.error = message;
            std::cerr << "meshmark embed: " << message << "\n";
        }
        if (global.json) std::cout << EmbedJson(run.report).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return status;
    };
    try {
        if (options.files.size() != wanted) {
            throw Failure{kExitUsage, "give INPUT and OUTPUT, INPUT alone with --in-place, or --sample N and OUTPUT"};
        }
        const std::size_t marks = options.bitsOption->count() + options.textOption->count() + options.codedOption->count();
        if (marks != 1) throw Failure{kExitUsage, "give the watermark with one of --bits and --text"};
        run.coded = CodeWordOf(options, run.bits);
        run.report.bits = run.bits;
        run.report.codeWord = run.coded;
        const std::optional<MeshFormat> format = MeshFormatForPath(output, options.ascii);
        if (!format) {
            throw Failure{kExitUnsupportedType,
                          "extraction would not read " + output + ": the name must end in OBJ/obj, STL/stl or PLY/ply"};
        }
        if (!sample && !options.inPlace && SameFile(options.files[0], output)) {
            throw Failure{kExitUsage, output + " is the input; give --in-place to mark the model in place"};
        }
        InterruptGuard guard;
        Marker marker(options, global, run);
        const int status = marker.Mark(output, *format);
        if (!global.json && !global.quiet) PrintEmbedText(std::cout, run.report);
        return finish(status, "");
    } catch (const Failure& failure) {
        return finish(failure.status, failure.message);
    }
}

}  // namespace

void AddEmbedCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto options = std::make_shared<EmbedOptions>();
    CLI::App* command = app.add_subcommand("embed", "Write a watermarked copy of a model, checked by reading it back.");
    command->footer(
        "  meshmark embed INPUT OUTPUT (--bits BITS | --text TEXT) [--ascii] [--remark] [--library-points-only]\n"
        "                [--triangulate]\n"
        "  meshmark embed --in-place MODEL (--bits BITS | --text TEXT)\n"
        "  meshmark embed --sample POINTS OUTPUT (--bits BITS | --text TEXT) [--ascii]\n\n"
        "When OUTPUT has INPUT's type, OUTPUT is INPUT byte for byte except the order of corners inside the\n"
        "face records that carry the mark; otherwise the model is converted (the report says what that\n"
        "leaves out). OUTPUT's last three characters choose the type: OBJ/obj, STL/stl or PLY/ply (STL and\n"
        "PLY binary unless --ascii). The file is written in OUTPUT's folder without a name (elsewhere than\n"
        "on Linux, under a hidden one) and takes OUTPUT's name only once it reads back; a file it replaces\n"
        "keeps its permissions, owner and group.\n\n"
        "Exit status: 0 written and read back; 2 bad arguments; 3 too few points or unreadable; 4 a type\n"
        "extraction does not read; 7 the model cannot carry the mark, or already carries one; 8 cannot\n"
        "write (a full disk, a read-only file); 9 the marked model does not read back (nothing is written);\n"
        "128 plus the signal's number when interrupted (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).");
    command->add_option("files", options->files, "INPUT and OUTPUT; INPUT alone with --in-place; OUTPUT alone with --sample")
        ->expected(1, 2);
    options->bitsOption = command->add_option("--bits", options->bits, "the watermark: 96 characters 0 or 1");
    options->textOption = command->add_option("--text", options->text, "the watermark: 1 to 12 ASCII characters, 8 bits each");
    // Test models with a damaged or undecided code word.
    options->codedOption = command->add_option("--coded", options->coded, "a raw code word: 103 characters 0, 1 or X");
    options->codedOption->group("");
    command->add_option("--sample", options->sample, "mark a synthetic rippled grid of this many points instead of INPUT")
        ->check(CLI::Range(16, 50000000));
    command->add_flag("--ascii", options->ascii, "write STL or PLY as text");
    command->add_flag("--in-place", options->inPlace, "replace INPUT with the marked model");
    command->add_flag("--remark", options->remark, "mark a model that already reads as marked, replacing its mark");
    command->add_flag("--library-points-only", options->libraryPointsOnly,
                      "when too many points tie at the highest valence, mark only around those this library reads");
    command->add_flag("--triangulate", options->triangulate,
                      "split polygons of more than three corners into triangles and mark those: a conversion, even "
                      "to INPUT's type");
    command->callback([&runner, &global, options] { runner = [&global, options] { return RunEmbed(*options, global); }; });
}

}  // namespace meshmark::cli
