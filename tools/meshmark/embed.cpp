// meshmark embed: a watermarked copy of a model (or of a synthetic sample)
// that extraction reads back, checked by extracting it.
#include <filesystem>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>
#include <vtkPolyData.h>

#include "common/constants.h"
#include "entry/extract_watermark.h"
#include "model/load_model.h"
#include "tools/embed/code_word.h"
#include "tools/embed/mesh_writer.h"
#include "tools/embed/sample_mesh.h"
#include "tools/embed/watermark_mesh.h"
#include "tools/embed/writable_mesh.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/isolated_extraction.h"
#include "tools/meshmark/model_stages.h"

namespace meshmark::cli {
namespace {

using json = nlohmann::ordered_json;

struct EmbedOptions {
    std::vector<std::string> files;  // [INPUT] OUTPUT
    std::string bits, text, coded;
    CLI::Option* bitsOption = nullptr;
    CLI::Option* textOption = nullptr;
    CLI::Option* codedOption = nullptr;
    int sample = 0;
    bool ascii = false;
};

struct Failure {
    int status;
    std::string message;
};

const char* FormatName(MeshFormat format) {
    switch (format) {
        case MeshFormat::StlBinary: return "STL binary";
        case MeshFormat::StlAscii: return "STL ASCII";
        case MeshFormat::PlyBinary: return "PLY binary";
        case MeshFormat::PlyAscii: return "PLY ASCII";
        case MeshFormat::Obj: return "OBJ";
    }
    return "";
}

// The code word to embed, from whichever of --bits, --text and --coded was given.
std::string CodeWordOf(const EmbedOptions& options, std::string& bits) {
    if (options.codedOption->count() > 0) {
        const bool valid = options.coded.size() == static_cast<std::size_t>(kGroupCount) &&
                           options.coded.find_first_not_of("01X") == std::string::npos;
        if (!valid) throw Failure{kExitUsage, "--coded takes 103 characters 0, 1 or X"};
        return options.coded;
    }
    bits = options.textOption->count() > 0 ? TextToBits(options.text) : options.bits;
    if (bits.empty()) throw Failure{kExitUsage, "--text takes up to 12 ASCII characters"};
    const std::string coded = EncodeCodeWord(bits);
    if (coded.empty()) throw Failure{kExitUsage, "--bits takes 96 characters 0 or 1"};
    return coded;
}

// The mesh to mark, as extraction would load it.
vtkSmartPointer<vtkPolyData> InputMesh(const EmbedOptions& options, ModelStages& stages) {
    if (options.sample > 0) return MakeSampleMesh(options.sample);
    const std::string& input = options.files[0];
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(input), error)) throw Failure{kExitTooFewPoints, "cannot read " + input};
    stages = LoadModelStages(input);
    if (stages.type == ModelType::Unsupported) {
        throw Failure{kExitUnsupportedType,
                      "extraction does not read " + input + ": the name must end in OBJ/obj, STL/stl or PLY/ply"};
    }
    if (!stages.enoughPoints) {
        throw Failure{kExitTooFewPoints, input + " has " + std::to_string(CountedPoints(stages.cleaned)) +
                                             " points after cleaning (or cannot be read); extraction needs more than " +
                                             std::to_string(kMinPointCount)};
    }
    return stages.cleaned;
}

struct Verification {
    std::size_t tiedPoints = 0;
    bool everyPoint = false;  // every point of highest valence reads the code word
    Extraction extraction;    // through the export, as a host reads the file
    bool verified = false;
};

// Reads the written file back around every tied point, not only the ones
// that one extraction happens to pick, and through the export.
Verification Verify(const std::string& output, const std::string& coded, const std::string& bits) {
    Verification v;
    const LoadedModel written = LoadModel(output);
    if (written.status == ModelLoadStatus::Loaded) {
        const std::vector<std::string> words = CodeWordsAroundTiedPoints(written.mesh);
        v.tiedPoints = words.size();
        v.everyPoint = !words.empty();
        for (const std::string& word : words) v.everyPoint = v.everyPoint && word == coded;
    }
    ExtractIsolated({output}, {}, [&](const Extraction& e, std::size_t) { v.extraction = e; });
    const Extraction& e = v.extraction;
    // A raw code word may be one that extraction is meant to reject.
    v.verified = v.everyPoint && e.code && (bits.empty() || (*e.code == kResultPositive && e.bits == bits));
    return v;
}

void PrintReport(const EmbedOptions& options, const GlobalOptions& global, MeshFormat format,
                 const std::string& bits, const std::string& coded, const WritableMesh& writable,
                 const EmbedResult& embedded, const Verification& v) {
    const std::string& output = options.files.back();
    const Extraction& e = v.extraction;
    if (global.json) {
        const bool sample = options.sample > 0;
        const json report = {{"input", sample ? json() : json(options.files[0])},
                             {"sample", sample ? json(options.sample) : json()},
                             {"output", output},
                             {"format", FormatName(format)},
                             {"bits", bits.empty() ? json() : json(bits)},
                             {"codeWord", coded},
                             {"points", embedded.points},
                             {"sharedPolygons", embedded.sharedPolygons},
                             {"rebalanced", embedded.rebalanced},
                             {"rotatedPolygons", embedded.rotatedPolygons},
                             {"smallestMargin", embedded.smallestMargin},
                             {"droppedCells", writable.droppedCells},
                             {"verified", v.verified},
                             {"readBack", {{"code", e.code ? json(*e.code) : json()},
                                           {"meaning", e.code ? json(MeaningOfResult(*e.code)) : json()},
                                           {"bits", e.bits ? json(*e.bits) : json()},
                                           {"tiedPoints", v.tiedPoints},
                                           {"everyTiedPointReadsTheCodeWord", v.everyPoint}}}};
        std::cout << report.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return;
    }
    if (global.quiet) return;
    std::cout << "wrote " << output << " (" << FormatName(format) << "): marked around " << embedded.points.size()
              << (embedded.points.size() == 1 ? " point" : " points") << " of highest valence, "
              << embedded.rotatedPolygons << " corner lists rotated";
    if (embedded.sharedPolygons > 0) {
        std::cout << ", " << embedded.sharedPolygons << " polygons shared between their groups"
                  << (embedded.rebalanced ? " (rebalanced)" : "");
    }
    std::cout << "\nread back: ";
    if (e.code) {
        std::cout << *e.code << ", " << MeaningOfResult(*e.code) << "\n";
    } else {
        std::cout << "no result: " << e.failure << "\n";
    }
    if (e.bits) std::cout << "    bits " << *e.bits << "\n";
}

int RunEmbed(const EmbedOptions& options, const GlobalOptions& global) {
    if (options.files.size() != (options.sample > 0 ? 1u : 2u)) {
        std::cerr << "meshmark embed: give INPUT and OUTPUT, or --sample N and OUTPUT\n";
        return kExitUsage;
    }
    const std::size_t marks = options.bitsOption->count() + options.textOption->count() + options.codedOption->count();
    if (marks != 1) {
        std::cerr << "meshmark embed: give the watermark with one of --bits and --text\n";
        return kExitUsage;
    }
    const std::string& output = options.files.back();
    auto note = [&](const std::string& text) {
        if (!global.quiet) std::cerr << "meshmark: " << text << "\n";
    };
    try {
        std::string bits;
        const std::string coded = CodeWordOf(options, bits);
        const std::optional<MeshFormat> format = MeshFormatForPath(output, options.ascii);
        if (!format) {
            throw Failure{kExitUnsupportedType, "extraction would not read " + output +
                                                    ": the name must end in OBJ/obj, STL/stl or PLY/ply"};
        }

        ModelStages stages;
        const vtkSmartPointer<vtkPolyData> input = InputMesh(options, stages);
        const WritableMesh writable = MakeWritable(input);
        if (writable.droppedCells > 0) {
            note("left out " + std::to_string(writable.droppedCells) +
                 " vertex and line cells: the output holds polygons only");
        }
        if (!HasEnoughPoints(writable.mesh)) {
            throw Failure{kExitTooFewPoints, "the mesh has " + std::to_string(CountedPoints(writable.mesh)) +
                                                 " points as written; extraction needs more than " +
                                                 std::to_string(kMinPointCount)};
        }
        if (const std::string loss = CornerOrderLoss(writable.mesh, *format); !loss.empty()) {
            throw Failure{kExitRefused, "cannot mark " + output + ": " + loss};
        }
        const EmbedResult embedded = EmbedWatermark(writable.mesh, coded);
        if (!embedded.ok) throw Failure{kExitRefused, "cannot mark this model: " + embedded.reason};
        if (!WriteMesh(writable.mesh, output, *format)) throw Failure{kExitWriteFailed, "cannot write " + output};

        const Verification verification = Verify(output, coded, bits);
        PrintReport(options, global, *format, bits, coded, writable, embedded, verification);
        if (!verification.verified) {
            throw Failure{kExitNotVerified,
                          output + " does not read back as marked" +
                              (verification.everyPoint ? "" : " around every point of highest valence")};
        }
        return kExitOk;
    } catch (const Failure& failure) {
        std::cerr << "meshmark embed: " << failure.message << "\n";
        return failure.status;
    }
}

}  // namespace

void AddEmbedCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    auto options = std::make_shared<EmbedOptions>();
    CLI::App* command = app.add_subcommand(
        "embed",
        "Write a watermarked copy of a model, then extract it to check it.");
    command->footer(
        "  meshmark embed INPUT OUTPUT (--bits BITS | --text TEXT) [--ascii]\n"
        "  meshmark embed --sample POINTS OUTPUT (--bits BITS | --text TEXT) [--ascii]\n\n"
        "Only the corner order of polygons changes (cyclically, keeping their orientation); no point moves.\n"
        "The mark is embedded around every point of highest valence, so it reads back whichever of them\n"
        "extraction picks. OUTPUT's last three characters choose the format: OBJ/obj, STL/stl or\n"
        "PLY/ply (STL and PLY binary unless --ascii).\n\n"
        "Exit status: 0 written and read back; 2 bad arguments; 3 too few points or unreadable; 4 a type\n"
        "extraction does not read; 7 the model cannot carry the mark; 8 cannot write; 9 the written file\n"
        "does not read back.");
    command->add_option("files", options->files, "INPUT and OUTPUT, or OUTPUT alone with --sample")
        ->required()
        ->expected(1, 2);
    options->bitsOption = command->add_option("--bits", options->bits, "the watermark: 96 characters 0 or 1");
    options->textOption = command->add_option("--text", options->text, "the watermark: up to 12 ASCII characters, 8 bits each");
    // Test models with a damaged or undecided code word.
    options->codedOption = command->add_option("--coded", options->coded, "a raw code word: 103 characters 0, 1 or X");
    options->codedOption->group("");
    command->add_option("--sample", options->sample,
                        "mark a synthetic rippled grid of this many points instead of INPUT")
        ->check(CLI::Range(16, 50000000));
    command->add_flag("--ascii", options->ascii, "write STL or PLY as text");
    command->callback([&runner, &global, options] { runner = [&global, options] { return RunEmbed(*options, global); }; });
}

}  // namespace meshmark::cli
