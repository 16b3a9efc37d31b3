#include "analysis/file_problem.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <string_view>

#include "model/ply_precheck.h"
#include "model/stl_format.h"
#include "model/stl_precheck.h"
#include "analysis/format_signature.h"

namespace meshmark {
namespace {

// Whether some line's first word is 'v', as an OBJ vertex line's is, read
// from where `file` stands to its end. One pass, a chunk at a time.
bool HasVertexLine(std::istream& file) {
    std::vector<char> chunk(1 << 16);
    enum { LineStart, SawV, InLine } state = LineStart;
    while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
        for (std::streamsize i = 0; i < file.gcount(); ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (state == SawV && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) return true;
            if (c == '\n') {
                state = LineStart;
            } else if (state == LineStart && c == 'v') {
                state = SawV;
            } else if (state != LineStart || (c != ' ' && c != '\t')) {
                state = InLine;
            }
        }
    }
    return state == SawV;
}

// Whether the reader the name chooses is sure to find no mesh in a file of
// another format: only then is the other format the file's problem.
bool ReaderFindsNothing(std::string_view first, std::istream& file, ModelType named, Signature kind) {
    switch (named) {
        // The pre-check refuses whatever does not begin with 'ply'.
        case ModelType::Ply: return kind != Signature::Ply;
        // A file VTK takes for text goes to its ASCII reader, which stops
        // unless the first word is 'solid'; a binary one is read as records.
        case ModelType::Stl:
            return (kind == Signature::Ply || kind == Signature::Obj) && StlIsAscii(first);
        case ModelType::Obj:
            if (kind == Signature::Obj) return false;
            file.clear();
            file.seekg(0);
            return !HasVertexLine(file);
        case ModelType::Unsupported: break;
    }
    return false;
}

}  // namespace

std::string FormatMismatch(const std::string& utf8Path, std::istream& file, ModelType named) {
    if (named == ModelType::Unsupported) return {};
    std::string first(4096, '\0');
    file.read(first.data(), static_cast<std::streamsize>(first.size()));
    first.resize(static_cast<std::size_t>(file.gcount()));
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(utf8Path), error);
    const SignatureOfFile signature = SignatureOf(first, error ? first.size() : size);
    if (signature.kind == Signature::None || !ReaderFindsNothing(first, file, named, signature.kind)) return {};
    const std::string name = ModelTypeName(named);
    const std::string fileName = std::filesystem::u8path(utf8Path).filename().u8string();
    const std::string rename = signature.kind == Signature::Gzip
                                   ? "name it " + fileName + ".gz, and extract unpacks it"
                                   : std::string("rename it to end in .") + SignatureEnding(signature.kind);
    const char* article = signature.kind == Signature::Obj || signature.kind == Signature::AsciiStl ? "an " : "a ";
    const std::string what = signature.kind == Signature::Gzip ? "gzip-compressed"
                                                               : article + std::string(SignatureName(signature.kind)) + " file";
    return "is " + what + " (" + signature.evidence + "), but its name ends in '" +
           utf8Path.substr(utf8Path.size() - 3) + "', so extraction reads it as " + name +
           " and finds no mesh: " + rename;
}

std::string FileProblem(const std::string& utf8Path) {
    namespace fs = std::filesystem;
    const fs::path path = fs::u8path(utf8Path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return "no such file";
    if (error) return "cannot be examined: " + error.message();
    if (status.type() == fs::file_type::directory) return "is a folder, not a model file";
    // A FIFO or a device could block a reader for ever.
    if (status.type() != fs::file_type::regular) return "is not a regular file (a device, FIFO or socket)";

    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int cause = errno;
        return cause != 0 ? "cannot be opened: " + std::generic_category().message(cause) : "cannot be opened";
    }
    if (file.peek() == std::ifstream::traits_type::eof()) return "is empty";
    return FormatMismatch(utf8Path, file, ModelTypeOfPath(utf8Path));
}

std::string FileDamage(const std::string& refusal) {
    if (refusal.empty() || refusal.rfind("not a ", 0) == 0) return refusal;
    return "damaged: " + refusal;
}

}  // namespace meshmark
