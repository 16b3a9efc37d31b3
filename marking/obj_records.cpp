// OBJ face records: "f" lines, found as vtkOBJReader2 finds them. That reader
// reads the file as a text stream (platform/wide_fopen.h: CR LF arrives as
// LF, and a Ctrl-Z byte ends the file), in pieces of at most kObjPieceSize
// characters (a longer line is read as several), each of which ends at its
// first NUL byte as the reader holds it; a piece whose last token is a lone
// backslash goes on in the next piece. A face over continuation lines, or on
// a line cut into pieces, is left as written: its corners are not all in one
// piece, and moving them could split a token.
#include "marking/obj_records.h"

#include <cstring>

#include "vtkExt/vtkOBJReader2Scan.h"

namespace meshmark {
namespace {

// What one fgets call of the reader takes: its buffer less the terminator.
constexpr std::size_t kObjPieceSize = 99998;

bool IsSeparator(char c) { return vtkOBJReader2Scan::IsWordSeparator(c); }

// Where the text stream the reader reads ends.
std::size_t TextEnd(const std::string& bytes) { return std::min(bytes.find('\x1A'), bytes.size()); }

// The end of the piece that starts at `from`, in bytes; a CR LF is one
// character of the stream.
std::size_t PieceEnd(const std::string& bytes, std::size_t from, std::size_t textEnd) {
    const std::size_t limit = std::min(textEnd, from + kObjPieceSize + 1);
    if (const void* found = std::memchr(bytes.data() + from, '\n', limit - from)) {
        const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        const std::size_t characters = newline + 1 - from - (newline > from && bytes[newline - 1] == '\r' ? 1 : 0);
        if (characters <= kObjPieceSize) return newline + 1;
    }
    return std::min(textEnd, from + kObjPieceSize);
}

// The end of what the reader sees of a piece: its first NUL byte, if any.
std::size_t VisibleEnd(const std::string& bytes, std::size_t begin, std::size_t end) {
    const void* nul = std::memchr(bytes.data() + begin, '\0', end - begin);
    return nul == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
}

struct Span {
    std::size_t begin, end;
};

// The tokens of a piece after its first word, as the reader splits them; a
// CR before the line end belongs to the line end, not to the last token.
void Tokens(const std::string& bytes, std::size_t begin, std::size_t end, std::vector<Span>& tokens) {
    tokens.clear();
    end = VisibleEnd(bytes, begin, end);
    std::size_t i = begin;
    bool first = true;
    while (i < end) {
        while (i < end && IsSeparator(bytes[i])) ++i;
        if (i >= end) break;
        std::size_t j = i;
        while (j < end && !IsSeparator(bytes[j])) ++j;
        if (!first) tokens.push_back({i, j});
        first = false;
        i = j;
    }
    if (!tokens.empty()) {
        Span& last = tokens.back();
        const bool lineEnds = last.end == end || bytes[last.end] == '\n';
        if (lineEnds && last.end - last.begin > 1 && bytes[last.end - 1] == '\r') --last.end;
    }
}

bool FirstWordIs(const std::string& bytes, std::size_t begin, std::size_t end, const char* word) {
    end = VisibleEnd(bytes, begin, end);
    std::size_t i = begin;
    while (i < end && IsSeparator(bytes[i])) ++i;
    const std::size_t length = std::strlen(word);
    return end - i >= length && bytes.compare(i, length, word) == 0 &&
           (i + length == end || IsSeparator(bytes[i + length]));
}

}  // namespace

RecordFile ScanObjRecords(const std::string& bytes) {
    RecordFile file;
    file.format = RecordFormat::Obj;
    std::uint32_t points = 0;
    std::vector<Span> tokens;  // one buffer for every face line
    const std::size_t size = TextEnd(bytes);
    // Each byte is visited a bounded number of times: linear in the file.
    for (std::size_t at = 0; at < size;) {
        const std::size_t end = PieceEnd(bytes, at, size);
        if (FirstWordIs(bytes, at, end, "v")) {
            ++points;
        } else if (FirstWordIs(bytes, at, end, "f")) {
            FaceRecord record;
            record.SetOffset(at);
            record.rotatable = end == size || bytes[end - 1] == '\n';
            std::size_t pieceBegin = at, pieceEnd = end;
            for (;;) {
                Tokens(bytes, pieceBegin, pieceEnd, tokens);
                // A continuation piece has no command word: its first token is a corner.
                std::size_t count = tokens.size() + (pieceBegin == at ? 0 : 1);
                const Span* last = tokens.empty() ? nullptr : &tokens.back();
                // "\\" then the line feed, which a CR LF is to the reader.
                const bool continues = last != nullptr && last->end - last->begin == 1 && bytes[last->begin] == '\\' &&
                                       ((last->end + 1 == pieceEnd && bytes[last->end] == '\n') ||
                                        (last->end + 2 == pieceEnd && bytes.compare(last->end, 2, "\r\n") == 0));
                if (continues) --count;
                record.corners += static_cast<std::uint32_t>(count);
                if (!continues || pieceEnd >= size) break;
                record.rotatable = false;
                pieceBegin = pieceEnd;
                pieceEnd = PieceEnd(bytes, pieceBegin, size);
            }
            record.size = static_cast<std::uint32_t>(pieceEnd - at);
            file.faces.push_back(record);
            file.objPointsBefore.push_back(points);
            at = pieceEnd;
            continue;
        }
        at = end;
    }
    return file;
}

void ObjCornerIndices(const std::string& bytes, const FaceRecord& record, std::uint32_t pointsBefore,
                      std::vector<std::int64_t>& indices) {
    indices.clear();
    if (!record.rotatable) return;
    const std::size_t begin = record.offset, end = begin + record.size;
    static const vtkOBJReader2Scan::Scanner scanner;  // for the locale of the program, which it never changes
    static thread_local std::vector<Span> tokens;
    Tokens(bytes, begin, end, tokens);
    // Scanned from a copy of the line, as the reader holds it: a scan that
    // falls back to sscanf measures the whole string it is given, and the
    // rest of the file would make that quadratic.
    static thread_local std::string line;
    line.assign(bytes, begin, end - begin);
    for (const Span& token : tokens) {
        vtkOBJReader2Scan::Corner corner;
        // The reader scans from the token on; what its odd forms might read
        // past the token is caught by the comparison with the reader's cell.
        if (!scanner.ScanCorner(vtkOBJReader2Scan::IndexCommand::Face, line.c_str() + (token.begin - begin), corner)) {
            indices.push_back(-1);
            continue;
        }
        const std::int64_t index = corner.vertex;
        indices.push_back(index < 0 ? index + pointsBefore : index - 1);
    }
}

void RotateObjRecord(std::string& bytes, const FaceRecord& record, int shift) {
    std::vector<Span> tokens;
    Tokens(bytes, record.offset, record.offset + record.size, tokens);
    const std::size_t n = tokens.size();
    if (n < 2 || shift <= 0) return;
    // Tokens move as whole words; the separators between them stay where they are.
    std::string rebuilt;
    rebuilt.reserve(tokens.back().end - tokens.front().begin);
    for (std::size_t k = 0; k < n; ++k) {
        const Span& token = tokens[(k + static_cast<std::size_t>(shift)) % n];
        rebuilt.append(bytes, token.begin, token.end - token.begin);
        if (k + 1 < n) rebuilt.append(bytes, tokens[k].end, tokens[k + 1].begin - tokens[k].end);
    }
    bytes.replace(tokens.front().begin, rebuilt.size(), rebuilt);
}

}  // namespace meshmark
