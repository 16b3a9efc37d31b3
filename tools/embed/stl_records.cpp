// STL face records, as VTK's reader reads the file (model/stl_format.h). A
// binary facet is a 50-byte record after the 84 bytes of the header and
// count: normal, three vertices, two attribute bytes; the reader takes every
// whole record to the end of the file, whatever the count says. An ASCII
// facet's record is the span of its three "vertex" lines, which turn as
// lines of text.
#include "tools/embed/stl_records.h"

#include <algorithm>
#include <cstring>

#include "model/stl_format.h"

namespace meshmark {
namespace {

std::size_t LineEnd(const std::string& bytes, std::size_t from) {
    const std::size_t newline = bytes.find('\n', from);
    return newline == std::string::npos ? bytes.size() : newline + 1;
}

// The line from `begin` to `end` as the reader's rules read it.
StlLine LineAt(const StlTextRules& rules, const std::string& bytes, std::size_t begin, std::size_t end) {
    return rules.Line(bytes.data() + begin, bytes.data() + end);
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
        record.offset = at;
        record.size = kStlRecordBytes;
        record.corners = 3;
        file.faces.push_back(record);
    }
    return file;
}

RecordFile ScanStlAsciiRecords(const std::string& bytes) {
    RecordFile file;
    file.format = RecordFormat::StlAscii;
    // One pass over the lines; a facet is three consecutive "vertex" lines.
    const StlTextRules rules;
    std::size_t run = 0, runStart = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = LineEnd(bytes, at);
        const StlKeyword keyword = LineAt(rules, bytes, at, end).keyword;
        if (keyword == StlKeyword::Vertex) {
            if (run == 0) runStart = at;
            if (++run == 3) {
                FaceRecord record;
                record.offset = runStart;
                record.size = static_cast<std::uint32_t>(std::min<std::size_t>(end - runStart, UINT32_MAX));
                record.corners = 3;
                // Only lines that each end in a line feed can change places.
                record.rotatable = end <= bytes.size() && bytes[end - 1] == '\n';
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
    for (std::size_t at = record.offset; at < record.offset + record.size;) {
        const std::size_t end = LineEnd(bytes, at);
        const StlLine line = LineAt(rules, bytes, at, end);
        // The reader's numbers end with the line, or at a NUL in it.
        const std::string text(line.arguments, bytes.data() + end);
        std::array<float, 3> xyz{};
        rules.Vertex(text.c_str(), text.c_str() + std::strlen(text.c_str()), xyz.data());
        coordinates.push_back(xyz);
        at = end;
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
    // Three lines, each with its own line end, change places.
    const std::size_t begin = record.offset;
    const std::size_t second = LineEnd(bytes, begin);
    const std::size_t third = LineEnd(bytes, second);
    auto at = [&](std::size_t offset) { return bytes.begin() + static_cast<std::ptrdiff_t>(offset); };
    const std::size_t middle = shift == 1 ? second : third;
    std::rotate(at(begin), at(middle), at(begin + record.size));
}

}  // namespace meshmark
