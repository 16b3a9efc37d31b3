// STL face records, as VTK's reader reads the file (model/stl_format.h). A
// binary facet is a 50-byte record after the 84 bytes of the header and
// count: normal, three vertices, two attribute bytes; the reader takes every
// whole record to the end of the file, whatever the count says. An ASCII
// facet's record is the span of its three "vertex" lines, blank lines between
// them included, as the reader passes over those; the texts of the three lines
// change places, and every line end and blank line stays where it is.
#include "marking/stl_records.h"

#include <algorithm>
#include <cstring>

#include "model/stl_format.h"

namespace meshmark {
namespace {

// The most one fgets call of VTK's ASCII reader takes; a longer line is
// read as two.
constexpr std::size_t kStlLineSize = kStlLineBufferSize - 1;

std::size_t LineEnd(const std::string& bytes, std::size_t from) {
    const std::size_t newline = bytes.find('\n', from);
    return newline == std::string::npos ? bytes.size() : newline + 1;
}

// The line from `begin` to `end` as the reader's rules read it.
StlLine LineAt(const StlTextRules& rules, const std::string& bytes, std::size_t begin, std::size_t end) {
    return rules.Line(bytes.data() + begin, bytes.data() + end);
}

struct VertexLine {
    std::size_t begin, textEnd, end;  // textEnd: where its line end (LF or CR LF) starts
};

// The three vertex lines of an ASCII record, the blank lines between them passed over.
std::array<VertexLine, 3> VertexLines(const StlTextRules& rules, const std::string& bytes, const FaceRecord& record) {
    std::array<VertexLine, 3> lines{};
    std::size_t found = 0;
    for (std::size_t at = record.offset; at < record.offset + record.size && found < 3;) {
        const std::size_t end = LineEnd(bytes, at);
        if (LineAt(rules, bytes, at, end).keyword != StlKeyword::Blank) {
            std::size_t textEnd = end;
            if (textEnd > at && bytes[textEnd - 1] == '\n') --textEnd;
            if (textEnd > at && bytes[textEnd - 1] == '\r') --textEnd;
            lines[found++] = {at, textEnd, end};
        }
        at = end;
    }
    return lines;
}

}  // namespace

RecordFile ScanStlBinaryRecords(const std::string& bytes) {
    RecordFile file;
    file.format = RecordFormat::StlBinary;
    if (bytes.size() < kStlHeaderBytes) {
        file.problem = "the file is shorter than an STL header";
        return file;
    }
    for (std::size_t at = kStlHeaderBytes; at + kStlRecordBytes <= bytes.size(); at += kStlRecordBytes) {
        FaceRecord record;
        record.SetOffset(at);
        record.size = kStlRecordBytes;
        record.corners = 3;
        file.faces.push_back(record);
    }
    return file;
}

RecordFile ScanStlAsciiRecords(const std::string& bytes) {
    RecordFile file;
    file.format = RecordFormat::StlAscii;
    // One pass over the lines; a facet is three "vertex" lines with nothing
    // but blank lines between them.
    const StlTextRules rules;
    std::size_t run = 0, runStart = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = LineEnd(bytes, at);
        const StlKeyword keyword = LineAt(rules, bytes, at, end).keyword;
        if (keyword == StlKeyword::Vertex) {
            if (run == 0) runStart = at;
            if (++run == 3) {
                if (end - runStart > UINT32_MAX) {
                    file.faces.clear();
                    file.problem = "a facet's vertex lines span more than 4 GiB";
                    return file;
                }
                FaceRecord record;
                record.SetOffset(runStart);
                record.size = static_cast<std::uint32_t>(end - runStart);
                record.corners = 3;
                // A text moved beside a longer line end must still be one line to the reader.
                std::size_t text = 0, ending = 0;
                for (const VertexLine& line : VertexLines(rules, bytes, record)) {
                    text = std::max(text, line.textEnd - line.begin);
                    ending = std::max(ending, line.end - line.textEnd);
                }
                record.rotatable = text + ending <= kStlLineSize;
                file.faces.push_back(record);
                run = 0;
            }
        } else if (keyword != StlKeyword::Blank) {
            run = 0;
        }
        at = end;
    }
    return file;
}

void StlCornerCoordinates(const RecordFile& file, const std::string& bytes, const FaceRecord& record,
                          std::vector<std::array<float, 3>>& coordinates) {
    coordinates.clear();
    if (file.format == RecordFormat::StlBinary) {
        const auto* corners = reinterpret_cast<const unsigned char*>(bytes.data()) + record.offset + kStlCornersOffset;
        for (std::size_t k = 0; k < 3; ++k) {
            const unsigned char* at = corners + k * kStlCornerBytes;
            coordinates.push_back({StlCoordinate(at), StlCoordinate(at + 4), StlCoordinate(at + 8)});
        }
        return;
    }
    const StlTextRules rules;
    for (const VertexLine& line : VertexLines(rules, bytes, record)) {
        // The reader's numbers end with the line, or at a NUL in it.
        const std::string text(LineAt(rules, bytes, line.begin, line.end).arguments, bytes.data() + line.end);
        std::array<float, 3> xyz{};
        rules.Vertex(text.c_str(), text.c_str() + std::strlen(text.c_str()), xyz.data());
        coordinates.push_back(xyz);
    }
}

void RotateStlRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift) {
    if (shift <= 0) return;
    if (file.format == RecordFormat::StlBinary) {
        auto first = bytes.begin() + static_cast<std::ptrdiff_t>(record.offset + kStlCornersOffset);
        std::rotate(first, first + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(shift) * kStlCornerBytes),
                    first + static_cast<std::ptrdiff_t>(3 * kStlCornerBytes));
        return;
    }
    const std::array<VertexLine, 3> lines = VertexLines(StlTextRules(), bytes, record);
    std::string rebuilt;
    rebuilt.reserve(record.size);
    for (std::size_t k = 0; k < 3; ++k) {
        const VertexLine& text = lines[(k + static_cast<std::size_t>(shift)) % 3];
        rebuilt.append(bytes, text.begin, text.textEnd - text.begin);
        const std::size_t next = k < 2 ? lines[k + 1].begin : lines[k].end;
        rebuilt.append(bytes, lines[k].textEnd, next - lines[k].textEnd);
    }
    bytes.replace(record.offset, rebuilt.size(), rebuilt);
}

}  // namespace meshmark
