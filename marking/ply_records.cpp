// PLY face records: the records of the "face" element, one line each in an
// ASCII file (as VTK's PLY reader reads an ASCII element), packed in a binary
// one. The vertex index list is what carries the corners; any other list of
// the face whose length is a whole multiple of the corner count holds that
// many values per corner and turns with them.
#include "marking/ply_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace meshmark {
namespace {

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

bool TypeOf(const std::string& name, PlyProperty& p, bool count) {
    struct Type {
        const char* name;
        int bytes;
        bool isFloat, isSigned;
    };
    static const Type kTypes[] = {{"char", 1, false, true},    {"int8", 1, false, true},     {"uchar", 1, false, false},
                                  {"uint8", 1, false, false},  {"short", 2, false, true},    {"int16", 2, false, true},
                                  {"ushort", 2, false, false}, {"uint16", 2, false, false},  {"int", 4, false, true},
                                  {"int32", 4, false, true},   {"uint", 4, false, false},    {"uint32", 4, false, false},
                                  {"float", 4, true, true},    {"float32", 4, true, true},   {"double", 8, true, true},
                                  {"float64", 8, true, true}};
    for (const Type& t : kTypes) {
        if (name != t.name) continue;
        if (count) {
            if (t.isFloat) return false;
            p.countBytes = t.bytes;
            p.countIsSigned = t.isSigned;
        } else {
            p.itemBytes = t.bytes;
            p.itemIsFloat = t.isFloat;
            p.itemIsSigned = t.isSigned;
        }
        return true;
    }
    return false;
}

struct Header {
    RecordFormat format = RecordFormat::PlyAscii;
    std::vector<Element> elements;
    std::size_t bodyStart = 0;
    std::string problem;
};

Header ParseHeader(const std::string& bytes) {
    Header header;
    const std::size_t end = bytes.find("end_header");
    if (bytes.compare(0, 3, "ply") != 0 || end == std::string::npos) {
        header.problem = "no PLY header";
        return header;
    }
    std::size_t bodyStart = bytes.find('\n', end);
    if (bodyStart == std::string::npos) {
        header.problem = "the header has no end";
        return header;
    }
    header.bodyStart = bodyStart + 1;
    std::istringstream lines(bytes.substr(0, end));
    std::string line;
    bool formatSeen = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "format") {
            std::string name;
            words >> name;
            formatSeen = true;
            if (name == "ascii") header.format = RecordFormat::PlyAscii;
            else if (name == "binary_little_endian") header.format = RecordFormat::PlyBinaryLittle;
            else if (name == "binary_big_endian") header.format = RecordFormat::PlyBinaryBig;
            else header.problem = "unknown PLY format " + name;
        } else if (keyword == "element") {
            Element element;
            words >> element.name >> element.count;
            if (!words) header.problem = "an element line without a count";
            header.elements.push_back(element);
        } else if (keyword == "property") {
            if (header.elements.empty()) {
                header.problem = "a property before any element";
                continue;
            }
            PlyProperty p;
            std::string type, name;
            words >> type;
            bool known;
            if (type == "list") {
                std::string countType, itemType;
                words >> countType >> itemType >> name;
                p.list = true;
                known = TypeOf(countType, p, true) && TypeOf(itemType, p, false);
            } else {
                words >> name;
                known = TypeOf(type, p, false);
            }
            if (!known) header.problem = "a property of unknown type: " + line;
            p.vertexIndices = p.list && (name == "vertex_indices" || name == "vertex_index");
            p.textureCoordinates = p.list && name == "texcoord";
            header.elements.back().properties.push_back(p);
        }
    }
    if (!formatSeen) header.problem = "no format line";
    return header;
}

bool Binary(RecordFormat format) { return format != RecordFormat::PlyAscii; }

// An integer of `bytes` bytes at `at`, in the file's byte order.
std::uint64_t ReadUnsigned(const std::string& bytes, std::size_t at, int size, bool big) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(big ? i : size - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

std::int64_t ReadInteger(const std::string& bytes, std::size_t at, int size, bool isSigned, bool big) {
    const std::uint64_t raw = ReadUnsigned(bytes, at, size, big);
    if (!isSigned || size == 8) return static_cast<std::int64_t>(raw);
    const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
    return static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
}

// One binary record from `at`: its end, or 0 when it runs past the file or
// holds a negative count. `lists` receives (first item byte, count) per list.
std::size_t BinaryRecordEnd(const std::string& bytes, std::size_t at, const std::vector<PlyProperty>& properties,
                            bool big, std::vector<std::pair<std::size_t, std::uint64_t>>* lists) {
    for (const PlyProperty& p : properties) {
        if (!p.list) {
            at += static_cast<std::size_t>(p.itemBytes);
            if (at > bytes.size()) return 0;
            continue;
        }
        if (at + static_cast<std::size_t>(p.countBytes) > bytes.size()) return 0;
        const std::int64_t count = ReadInteger(bytes, at, p.countBytes, p.countIsSigned, big);
        at += static_cast<std::size_t>(p.countBytes);
        // Bounded by the bytes present before any product is formed.
        if (count < 0 || static_cast<std::uint64_t>(count) > (bytes.size() - at) / static_cast<std::size_t>(p.itemBytes)) return 0;
        if (lists != nullptr) lists->emplace_back(at, static_cast<std::uint64_t>(count));
        at += static_cast<std::size_t>(count) * static_cast<std::size_t>(p.itemBytes);
    }
    return at;
}

struct Span {
    std::size_t begin, end;
};

std::vector<Span> LineTokens(const std::string& bytes, std::size_t begin, std::size_t end) {
    std::vector<Span> tokens;
    for (std::size_t i = begin; i < end;) {
        while (i < end && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
        if (i >= end) break;
        std::size_t j = i;
        while (j < end && !std::isspace(static_cast<unsigned char>(bytes[j]))) ++j;
        tokens.push_back({i, j});
        i = j;
    }
    return tokens;
}

// The token ranges of each list in an ASCII face line: (first item token, count).
bool AsciiLists(const std::string& bytes, const std::vector<Span>& tokens, const std::vector<PlyProperty>& properties,
                std::vector<std::pair<std::size_t, std::uint64_t>>& lists) {
    std::size_t t = 0;
    for (const PlyProperty& p : properties) {
        if (t >= tokens.size()) return false;
        if (!p.list) {
            ++t;
            continue;
        }
        const std::string text = bytes.substr(tokens[t].begin, tokens[t].end - tokens[t].begin);
        char* end = nullptr;
        const long long count = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str() || count < 0 || static_cast<std::uint64_t>(count) > tokens.size() - t - 1) return false;
        lists.emplace_back(t + 1, static_cast<std::uint64_t>(count));
        t += 1 + static_cast<std::size_t>(count);
    }
    return true;
}

int VertexListOf(const std::vector<PlyProperty>& properties) {
    int list = 0;
    for (const PlyProperty& p : properties) {
        if (p.vertexIndices) return list;
        list += p.list;
    }
    return -1;
}

// Rotates `count` items of `itemBytes` bytes each at `at` left by `shift` items.
void RotateBytes(std::string& bytes, std::size_t at, std::uint64_t count, std::size_t itemBytes, std::uint64_t shift) {
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    std::rotate(first, first + static_cast<std::ptrdiff_t>(shift * itemBytes),
                first + static_cast<std::ptrdiff_t>(count * itemBytes));
}

}  // namespace

bool PlyRecordFormat(const std::string& bytes, RecordFormat& format) {
    const Header header = ParseHeader(bytes);
    format = header.format;
    return header.problem.empty();
}

RecordFile ScanPlyRecords(const std::string& bytes) {
    RecordFile file;
    const Header header = ParseHeader(bytes);
    file.format = header.format;
    if (!header.problem.empty()) {
        file.problem = header.problem;
        return file;
    }
    const bool big = header.format == RecordFormat::PlyBinaryBig;
    std::size_t at = header.bodyStart;
    for (const Element& element : header.elements) {
        const bool faces = element.name == "face";
        if (element.name == "vertex") file.plyVertexCount = element.count;
        if (faces) {
            file.faceProperties = element.properties;
            if (VertexListOf(element.properties) < 0) {
                file.problem = "the face element has no vertex_indices list";
                return file;
            }
        }
        // A binary element without properties takes no bytes, however many it claims.
        if (Binary(header.format) && element.properties.empty()) continue;
        const auto vertexList = static_cast<std::size_t>(faces ? VertexListOf(element.properties) : 0);
        std::vector<std::pair<std::size_t, std::uint64_t>> lists;
        // One pass over each record: linear in the file, whatever the counts
        // claim, since every record takes at least one byte.
        for (std::uint64_t i = 0; i < element.count; ++i) {
            if (at >= bytes.size()) {
                file.problem = "the file ends inside element " + element.name;
                return file;
            }
            std::size_t end;
            FaceRecord record;
            record.offset = at;
            lists.clear();
            if (Binary(header.format)) {
                end = BinaryRecordEnd(bytes, at, element.properties, big, faces ? &lists : nullptr);
                if (end == 0) {
                    file.problem = "a record of element " + element.name + " runs past the end of the file";
                    return file;
                }
                if (faces) record.corners = static_cast<std::uint32_t>(lists[vertexList].second);
            } else {
                const void* newline = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
                end = newline == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data()) + 1;
                if (faces) {
                    if (!AsciiLists(bytes, LineTokens(bytes, at, end), element.properties, lists)) {
                        file.problem = "face line " + std::to_string(i + 1) + " does not hold its properties";
                        return file;
                    }
                    record.corners = static_cast<std::uint32_t>(lists[vertexList].second);
                }
            }
            if (faces) {
                if (end - at > UINT32_MAX) {
                    file.problem = "a face record of more than 4 GB";
                    return file;
                }
                record.size = static_cast<std::uint32_t>(end - at);
                file.faces.push_back(record);
            }
            at = end;
        }
    }
    return file;
}

void PlyCornerIndices(const RecordFile& file, const std::string& bytes, const FaceRecord& record,
                      std::vector<std::int64_t>& indices) {
    indices.clear();
    const std::vector<PlyProperty>& properties = file.faceProperties;
    const int vertexList = VertexListOf(properties);
    const PlyProperty* index = nullptr;
    for (const PlyProperty& p : properties) {
        if (p.vertexIndices) index = &p;
    }
    std::vector<std::pair<std::size_t, std::uint64_t>> lists;
    if (file.format == RecordFormat::PlyAscii) {
        const std::vector<Span> tokens = LineTokens(bytes, record.offset, record.offset + record.size);
        if (!AsciiLists(bytes, tokens, properties, lists)) return;
        const auto [first, count] = lists[static_cast<std::size_t>(vertexList)];
        for (std::uint64_t k = 0; k < count; ++k) {
            const Span& token = tokens[first + k];
            indices.push_back(std::strtoll(bytes.substr(token.begin, token.end - token.begin).c_str(), nullptr, 10));
        }
        return;
    }
    const bool big = file.format == RecordFormat::PlyBinaryBig;
    if (BinaryRecordEnd(bytes, record.offset, properties, big, &lists) == 0) return;
    const auto [first, count] = lists[static_cast<std::size_t>(vertexList)];
    for (std::uint64_t k = 0; k < count; ++k) {
        indices.push_back(ReadInteger(bytes, first + k * static_cast<std::size_t>(index->itemBytes), index->itemBytes,
                                      index->itemIsSigned, big));
    }
}

bool PlyHasCornerTextures(const RecordFile& file) {
    for (const PlyProperty& p : file.faceProperties) {
        if (p.textureCoordinates) return true;
    }
    return false;
}

double ReadNumber(const std::string& bytes, std::size_t at, const PlyProperty& p, bool big) {
    if (!p.itemIsFloat) return static_cast<double>(ReadInteger(bytes, at, p.itemBytes, p.itemIsSigned, big));
    if (p.itemBytes == 4) {
        const auto bits = static_cast<std::uint32_t>(ReadUnsigned(bytes, at, 4, big));
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    const std::uint64_t bits = ReadUnsigned(bytes, at, 8, big);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

bool PlyCloseCornerTextures(const RecordFile& file, const std::string& bytes, const FaceRecord& record) {
    const std::vector<PlyProperty>& properties = file.faceProperties;
    std::vector<std::pair<std::size_t, std::uint64_t>> lists;
    std::vector<Span> tokens;
    const bool ascii = file.format == RecordFormat::PlyAscii;
    const bool big = file.format == RecordFormat::PlyBinaryBig;
    if (ascii) {
        tokens = LineTokens(bytes, record.offset, record.offset + record.size);
        if (!AsciiLists(bytes, tokens, properties, lists)) return true;
    } else if (BinaryRecordEnd(bytes, record.offset, properties, big, &lists) == 0) {
        return true;
    }
    std::size_t list = 0;
    for (const PlyProperty& p : properties) {
        if (!p.list) continue;
        const auto [first, count] = lists[list++];
        if (!p.textureCoordinates || count != 2 * std::uint64_t{record.corners}) continue;
        std::vector<double> uv;
        for (std::uint64_t k = 0; k < count; ++k) {
            if (ascii) {
                const Span& t = tokens[first + k];
                uv.push_back(std::strtod(bytes.substr(t.begin, t.end - t.begin).c_str(), nullptr));
            } else {
                uv.push_back(ReadNumber(bytes, first + k * static_cast<std::size_t>(p.itemBytes), p, big));
            }
        }
        // Far wider than the reader's tolerance of 1e-6; NaN counts as close.
        constexpr double kApart = 1e-4;
        for (std::size_t i = 0; i < record.corners; ++i) {
            for (std::size_t j = i + 1; j < record.corners; ++j) {
                if (!(std::abs(uv[2 * i] - uv[2 * j]) > kApart || std::abs(uv[2 * i + 1] - uv[2 * j + 1]) > kApart)) return true;
            }
        }
    }
    return false;
}

void RotatePlyRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift) {
    if (shift <= 0 || record.corners < 2) return;
    const std::vector<PlyProperty>& properties = file.faceProperties;
    const std::uint64_t n = record.corners;
    std::vector<std::pair<std::size_t, std::uint64_t>> lists;
    if (file.format != RecordFormat::PlyAscii) {
        const bool big = file.format == RecordFormat::PlyBinaryBig;
        if (BinaryRecordEnd(bytes, record.offset, properties, big, &lists) == 0) return;
        std::size_t list = 0;
        for (const PlyProperty& p : properties) {
            if (!p.list) continue;
            const auto [at, count] = lists[list++];
            if (count == 0 || count % n != 0) continue;
            const std::uint64_t perCorner = count / n;
            RotateBytes(bytes, at, count, static_cast<std::size_t>(p.itemBytes), perCorner * static_cast<std::uint64_t>(shift));
        }
        return;
    }
    const std::size_t begin = record.offset, end = begin + record.size;
    const std::vector<Span> tokens = LineTokens(bytes, begin, end);
    if (!AsciiLists(bytes, tokens, properties, lists)) return;
    // Tokens move; the separators between them stay where they are.
    std::vector<std::size_t> order(tokens.size());
    for (std::size_t t = 0; t < order.size(); ++t) order[t] = t;
    for (const auto& [first, count] : lists) {
        if (count == 0 || count % n != 0) continue;
        const std::uint64_t perCorner = count / n;
        auto from = order.begin() + static_cast<std::ptrdiff_t>(first);
        std::rotate(from, from + static_cast<std::ptrdiff_t>(perCorner * static_cast<std::uint64_t>(shift)),
                    from + static_cast<std::ptrdiff_t>(count));
    }
    std::string rebuilt;
    rebuilt.reserve(end - begin);
    std::size_t copied = begin;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        rebuilt.append(bytes, copied, tokens[t].begin - copied);
        const Span& moved = tokens[order[t]];
        rebuilt.append(bytes, moved.begin, moved.end - moved.begin);
        copied = tokens[t].end;
    }
    rebuilt.append(bytes, copied, end - copied);
    bytes.replace(begin, rebuilt.size(), rebuilt);
}

}  // namespace meshmark
