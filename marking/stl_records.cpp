// STL face records. A binary facet is 50 bytes after the 84 of the header and
// count: normal, three vertices, two attribute bytes; VTK's reader takes every
// whole record to the end of the file, whatever the count says. An ASCII
// facet's record is the span of its three "vertex" lines, blank lines between
// them included, as the reader passes over those; the texts of the three lines
// change places, and every line end and blank line stays where it is.
#include "marking/stl_records.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace meshmark {
namespace {

constexpr std::size_t kHeaderBytes = 84;
constexpr std::size_t kRecordBytes = 50;
constexpr std::size_t kNormalBytes = 12;
constexpr std::size_t kVertexBytes = 12;
// The most one fgets call of VTK's ASCII reader takes; a longer line is
// read as two.
constexpr std::size_t kStlLineSize = 254;

float LittleFloat(const std::string& bytes, std::size_t at) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::size_t LineEnd(const std::string& bytes, std::size_t from) {
    const std::size_t newline = bytes.find('\n', from);
    return newline == std::string::npos ? bytes.size() : newline + 1;
}

// The first word of a line, lower-cased as the reader compares it, and where its arguments start.
std::string FirstWord(const std::string& bytes, std::size_t begin, std::size_t end, std::size_t& arguments) {
    std::size_t i = begin;
    while (i < end && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
    std::string word;
    while (i < end && !std::isspace(static_cast<unsigned char>(bytes[i]))) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i])));
        ++i;
    }
    arguments = i;
    return word;
}

struct VertexLine {
    std::size_t begin, textEnd, end;  // textEnd: where its line end (LF or CR LF) starts
};

// The three vertex lines of an ASCII record, the blank lines between them passed over.
std::array<VertexLine, 3> VertexLines(const std::string& bytes, const FaceRecord& record) {
    std::array<VertexLine, 3> lines{};
    std::size_t found = 0;
    for (std::size_t at = record.offset; at < record.offset + record.size && found < 3;) {
        const std::size_t end = LineEnd(bytes, at);
        std::size_t arguments;
        if (!FirstWord(bytes, at, end, arguments).empty()) {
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
    if (bytes.size() < kHeaderBytes) {
        file.problem = "the file is shorter than an STL header";
        return file;
    }
    for (std::size_t at = kHeaderBytes; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
        FaceRecord record;
        record.offset = at;
        record.size = kRecordBytes;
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
    std::size_t run = 0, runStart = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = LineEnd(bytes, at);
        std::size_t arguments;
        const std::string word = FirstWord(bytes, at, end, arguments);
        if (word == "vertex") {
            if (run == 0) runStart = at;
            if (++run == 3) {
                if (end - runStart > UINT32_MAX) {
                    file.faces.clear();
                    file.problem = "a facet's vertex lines span more than 4 GiB";
                    return file;
                }
                FaceRecord record;
                record.offset = runStart;
                record.size = static_cast<std::uint32_t>(end - runStart);
                record.corners = 3;
                // A text moved beside a longer line end must still be one line to the reader.
                std::size_t text = 0, ending = 0;
                for (const VertexLine& line : VertexLines(bytes, record)) {
                    text = std::max(text, line.textEnd - line.begin);
                    ending = std::max(ending, line.end - line.textEnd);
                }
                record.rotatable = text + ending <= kStlLineSize;
                file.faces.push_back(record);
                run = 0;
            }
        } else if (!word.empty()) {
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
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t at = record.offset + kNormalBytes + k * kVertexBytes;
            coordinates.push_back({LittleFloat(bytes, at), LittleFloat(bytes, at + 4), LittleFloat(bytes, at + 8)});
        }
        return;
    }
    for (const VertexLine& line : VertexLines(bytes, record)) {
        std::size_t arguments;
        FirstWord(bytes, line.begin, line.end, arguments);
        const std::string text = bytes.substr(arguments, line.end - arguments);
        std::array<float, 3> xyz{};
        const char* cursor = text.c_str();
        for (float& value : xyz) {
            char* next = nullptr;
            value = std::strtof(cursor, &next);
            cursor = next;
        }
        coordinates.push_back(xyz);
    }
}

void RotateStlRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift) {
    if (shift <= 0) return;
    if (file.format == RecordFormat::StlBinary) {
        auto first = bytes.begin() + static_cast<std::ptrdiff_t>(record.offset + kNormalBytes);
        std::rotate(first, first + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(shift) * kVertexBytes),
                    first + static_cast<std::ptrdiff_t>(3 * kVertexBytes));
        return;
    }
    const std::array<VertexLine, 3> lines = VertexLines(bytes, record);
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
