// PLY face records as the reader reads them (model/ply_header.h, model/ply_walk.h):
// the header by VTK's rules; the data of the elements named "vertex" and
// "face" only, each read by the first element of its name, one text line a
// record in an ASCII file, packed in a binary one. The cells are the records
// of the last face element. The vertex index list is what carries the
// corners; any other list of the face whose length is a whole multiple of
// the corner count holds that many values per corner and turns with them.
#include "marking/ply_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "model/ply_header.h"
#include "model/ply_layout.h"
#include "model/ply_walk.h"
#include "model/text_numbers.h"

namespace meshmark {
namespace {

bool Binary(RecordFormat format) { return format != RecordFormat::PlyAscii; }

RecordFormat FormatOf(ply::Format format) {
    switch (format) {
        case ply::Format::Ascii: return RecordFormat::PlyAscii;
        case ply::Format::LittleEndian: return RecordFormat::PlyBinaryLittle;
        case ply::Format::BigEndian: return RecordFormat::PlyBinaryBig;
    }
    return RecordFormat::PlyAscii;
}

// The PLY type of a layout's item or count, for VTK's conversions.
int ItemType(int bytes, bool isFloat, bool isSigned) {
    switch (bytes) {
        case 1: return isSigned ? ply::kChar : ply::kUChar;
        case 2: return isSigned ? ply::kShort : ply::kUShort;
        case 4: return isFloat ? ply::kFloat : isSigned ? ply::kInt : ply::kUInt;
        default: return ply::kDouble;
    }
}
int ItemTypeOf(const PlyProperty& p) { return ItemType(p.itemBytes, p.itemIsFloat, p.itemIsSigned); }
int CountTypeOf(const PlyProperty& p) { return ItemType(p.countBytes, false, p.countIsSigned); }

// A list: its first item (a byte offset in a binary record, a word index in
// a text one) and its count as the reader reads it.
struct List {
    std::size_t first;
    std::uint64_t count;
};

// One binary record from `at`: its end, or 0 when it runs past the file or
// holds a negative count. `lists` receives each list.
std::size_t BinaryRecordEnd(const std::string& bytes, std::size_t at, const std::vector<PlyProperty>& properties,
                            bool big, std::vector<List>* lists) {
    for (const PlyProperty& p : properties) {
        if (!p.list) {
            at += static_cast<std::size_t>(p.itemBytes);
            if (at > bytes.size()) return 0;
            continue;
        }
        if (at + static_cast<std::size_t>(p.countBytes) > bytes.size()) return 0;
        int count = ply_walk::BinaryItem(bytes.data() + at, CountTypeOf(p), big).i;
        at += static_cast<std::size_t>(p.countBytes);
        // A list the reader does not store skips no items for a negative count.
        if (count < 0 && !p.vertexIndices && !p.textureCoordinates) count = 0;
        // Bounded by the bytes present before any product is formed.
        if (count < 0 ||
            static_cast<std::uint64_t>(count) > (bytes.size() - at) / static_cast<std::size_t>(p.itemBytes))
            return 0;
        if (lists != nullptr) lists->push_back({at, static_cast<std::uint64_t>(count)});
        at += static_cast<std::size_t>(count) * static_cast<std::size_t>(p.itemBytes);
    }
    return at;
}

// The words of a text record as the reader splits them; false where they
// are not the line's own bytes (VTK renamed or cut the line).
bool RecordWords(const std::string& bytes, const FaceRecord& record, std::string& storage,
                 std::vector<std::string_view>& words) {
    std::string_view line(bytes.data() + record.offset, record.size);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return ply::SplitDataLine(line, storage, words) == ply::LineWords::AsWritten;
}

// The word ranges of each list in a text record.
bool TextLists(const std::vector<std::string_view>& words, const std::vector<PlyProperty>& properties,
               const TextNumbers& numbers, std::vector<List>& lists) {
    std::size_t w = 0;
    for (const PlyProperty& p : properties) {
        if (w >= words.size()) return false;
        if (!p.list) {
            ++w;
            continue;
        }
        const int count = ply_walk::TextItem(words[w], CountTypeOf(p), numbers).i;
        if (count < 0 || static_cast<std::uint64_t>(count) > words.size() - w - 1) return false;
        lists.push_back({w + 1, static_cast<std::uint64_t>(count)});
        w += 1 + static_cast<std::size_t>(count);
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

const PlyProperty* IndexListOf(const std::vector<PlyProperty>& properties) {
    for (const PlyProperty& p : properties) {
        if (p.vertexIndices) return &p;
    }
    return nullptr;
}

// The element's records from `at`, each found as the reader finds it; the
// end of the last, or 0 with `problem` set.
std::size_t SkipRecords(const std::string& bytes, std::size_t at, const ply::Element& element,
                        const std::vector<PlyProperty>& properties, RecordFormat format, RecordFile* faces,
                        std::string& problem) {
    const bool big = format == RecordFormat::PlyBinaryBig;
    const TextNumbers numbers;
    std::string storage;
    std::vector<std::string_view> words;
    std::vector<List> lists;
    const int vertexList = faces != nullptr ? VertexListOf(properties) : -1;
    // One pass over each record: linear in the file, whatever the counts
    // claim, since every record takes at least one byte.
    for (int i = 0; i < element.count; ++i) {
        if (at >= bytes.size()) {
            problem = "the file ends inside element " + element.name;
            return 0;
        }
        FaceRecord record;
        record.SetOffset(at);
        lists.clear();
        std::size_t end;
        if (Binary(format)) {
            end = BinaryRecordEnd(bytes, at, properties, big, &lists);
            if (end == 0) {
                problem = "a record of element " + element.name + " runs past the end of the file";
                return 0;
            }
        } else {
            const void* newline = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
            if (newline == nullptr) {
                problem = "the file ends inside element " + element.name;
                return 0;
            }
            end = static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data()) + 1;
            if (faces != nullptr) {
                record.size = static_cast<std::uint32_t>(std::min<std::size_t>(end - at, UINT32_MAX));
                if (!RecordWords(bytes, record, storage, words)) record.rotatable = 0;
                if (!TextLists(words, properties, numbers, lists)) {
                    problem = "face line " + std::to_string(i + 1) + " does not hold its properties";
                    return 0;
                }
            }
        }
        if (faces != nullptr) {
            if (end - at > UINT32_MAX) {
                problem = "a face record of more than 4 GB";
                return 0;
            }
            record.size = static_cast<std::uint32_t>(end - at);
            record.corners = static_cast<std::uint32_t>(lists[static_cast<std::size_t>(vertexList)].count);
            faces->faces.push_back(record);
        }
        at = end;
    }
    return at;
}

std::vector<PlyProperty> RecordLayout(const ply::Element& element, const PlyLayout& layout, std::string& problem) {
    std::vector<PlyProperty> properties;
    for (std::size_t i = 0; i < element.properties.size(); ++i) {
        const ply::Property& source = element.properties[i];
        PlyProperty p;
        p.list = source.isList;
        if (p.list && ply::IsFloatType(source.countType))
            problem = "the list '" + source.name + "' has a count of a floating-point type";
        p.countBytes = static_cast<int>(ply::TypeSize(source.countType));
        p.countIsSigned = ply::IsSignedType(source.countType);
        p.itemBytes = static_cast<int>(ply::TypeSize(source.type));
        p.itemIsFloat = ply::IsFloatType(source.type);
        p.itemIsSigned = ply::IsSignedType(source.type);
        // The lists the reader takes, by its rules of names.
        p.vertexIndices = &element == layout.face && static_cast<int>(i) == layout.indices;
        p.textureCoordinates = &element == layout.face && static_cast<int>(i) == layout.texcoord;
        properties.push_back(p);
    }
    return properties;
}

// Rotates `count` items of `itemBytes` bytes each at `at` left by `shift` items.
void RotateBytes(std::string& bytes, std::size_t at, std::uint64_t count, std::size_t itemBytes, std::uint64_t shift) {
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    std::rotate(first, first + static_cast<std::ptrdiff_t>(shift * itemBytes),
                first + static_cast<std::ptrdiff_t>(count * itemBytes));
}

}  // namespace

bool PlyRecordFormat(const std::string& bytes, RecordFormat& format) {
    const ply::Header header = ply::ParseHeader(bytes);
    format = FormatOf(header.format);
    return header.problem.empty();
}

RecordFile ScanPlyRecords(const std::string& bytes) {
    RecordFile file;
    const ply::Header header = ply::ParseHeader(bytes);
    file.format = FormatOf(header.format);
    PlyLayout layout;
    file.problem = header.problem.empty() ? PlanPlyLayout(header, layout) : header.problem;
    if (!file.problem.empty()) return file;
    if (layout.face == nullptr || layout.indices < 0) {
        file.problem = "the face element has no vertex_indices list";
        return file;
    }
    const std::vector<PlyProperty> vertexProperties = RecordLayout(*layout.vertex, layout, file.problem);
    file.faceProperties = RecordLayout(*layout.face, layout, file.problem);
    file.plyVertexCount = static_cast<std::uint64_t>(layout.vertex->count);
    if (!file.problem.empty()) return file;
    std::size_t at = header.bodyOffset;
    for (const ply::Element& element : header.elements) {
        const bool faces = element.name == "face";
        if (!faces && element.name != "vertex") continue;  // the reader takes no data for it
        if (faces) file.faces.clear();
        const ply::Element& read = faces ? *layout.face : *layout.vertex;
        at = SkipRecords(bytes, at, read, faces ? file.faceProperties : vertexProperties, file.format,
                         faces ? &file : nullptr, file.problem);
        if (!file.problem.empty()) {
            file.faces.clear();
            return file;
        }
    }
    return file;
}

void PlyCornerIndices(const RecordFile& file, const std::string& bytes, const FaceRecord& record,
                      std::vector<std::int64_t>& indices) {
    indices.clear();
    const std::vector<PlyProperty>& properties = file.faceProperties;
    const int vertexList = VertexListOf(properties);
    const PlyProperty* index = IndexListOf(properties);
    std::vector<List> lists;
    if (file.format == RecordFormat::PlyAscii) {
        const TextNumbers numbers;
        std::string storage;
        std::vector<std::string_view> words;
        RecordWords(bytes, record, storage, words);
        if (!TextLists(words, properties, numbers, lists)) return;
        const List list = lists[static_cast<std::size_t>(vertexList)];
        for (std::uint64_t k = 0; k < list.count; ++k)
            indices.push_back(ply_walk::TextItem(words[list.first + k], ItemTypeOf(*index), numbers).i);
        return;
    }
    const bool big = file.format == RecordFormat::PlyBinaryBig;
    if (BinaryRecordEnd(bytes, record.offset, properties, big, &lists) == 0) return;
    const List list = lists[static_cast<std::size_t>(vertexList)];
    for (std::uint64_t k = 0; k < list.count; ++k) {
        const char* item = bytes.data() + list.first + k * static_cast<std::size_t>(index->itemBytes);
        indices.push_back(ply_walk::BinaryItem(item, ItemTypeOf(*index), big).i);
    }
}

bool PlyHasCornerTextures(const RecordFile& file) {
    for (const PlyProperty& p : file.faceProperties) {
        if (p.textureCoordinates) return true;
    }
    return false;
}

bool PlyCloseCornerTextures(const RecordFile& file, const std::string& bytes, const FaceRecord& record) {
    const std::vector<PlyProperty>& properties = file.faceProperties;
    std::vector<List> lists;
    std::vector<std::string_view> words;
    std::string storage;
    const TextNumbers numbers;
    const bool ascii = file.format == RecordFormat::PlyAscii;
    const bool big = file.format == RecordFormat::PlyBinaryBig;
    if (ascii) {
        RecordWords(bytes, record, storage, words);
        if (!TextLists(words, properties, numbers, lists)) return true;
    } else if (BinaryRecordEnd(bytes, record.offset, properties, big, &lists) == 0) {
        return true;
    }
    std::size_t list = 0;
    for (const PlyProperty& p : properties) {
        if (!p.list) continue;
        const List values = lists[list++];
        if (!p.textureCoordinates || values.count != 2 * std::uint64_t{record.corners}) continue;
        std::vector<double> uv;
        for (std::uint64_t k = 0; k < values.count; ++k) {
            uv.push_back(
                ascii ? ply_walk::TextItem(words[values.first + k], ItemTypeOf(p), numbers).f
                      : ply_walk::BinaryItem(bytes.data() + values.first + k * static_cast<std::size_t>(p.itemBytes),
                                             ItemTypeOf(p), big)
                            .f);
        }
        // Far wider than the reader's tolerance of 1e-6; NaN counts as close.
        constexpr double kApart = 1e-4;
        for (std::size_t i = 0; i < record.corners; ++i) {
            for (std::size_t j = i + 1; j < record.corners; ++j) {
                if (!(std::abs(uv[2 * i] - uv[2 * j]) > kApart || std::abs(uv[2 * i + 1] - uv[2 * j + 1]) > kApart))
                    return true;
            }
        }
    }
    return false;
}

void RotatePlyRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift) {
    if (shift <= 0 || record.corners < 2 || !record.rotatable) return;
    const std::vector<PlyProperty>& properties = file.faceProperties;
    const std::uint64_t n = record.corners;
    std::vector<List> lists;
    if (file.format != RecordFormat::PlyAscii) {
        const bool big = file.format == RecordFormat::PlyBinaryBig;
        if (BinaryRecordEnd(bytes, record.offset, properties, big, &lists) == 0) return;
        std::size_t list = 0;
        for (const PlyProperty& p : properties) {
            if (!p.list) continue;
            const List values = lists[list++];
            if (values.count == 0 || values.count % n != 0) continue;
            const std::uint64_t perCorner = values.count / n;
            RotateBytes(bytes, values.first, values.count, static_cast<std::size_t>(p.itemBytes),
                        perCorner * static_cast<std::uint64_t>(shift));
        }
        return;
    }
    const TextNumbers numbers;
    std::string storage;
    std::vector<std::string_view> words;
    if (!RecordWords(bytes, record, storage, words) || !TextLists(words, properties, numbers, lists)) return;
    // Words move; the separators between them stay where they are.
    std::vector<std::size_t> order(words.size());
    for (std::size_t w = 0; w < order.size(); ++w) order[w] = w;
    for (const List& values : lists) {
        if (values.count == 0 || values.count % n != 0) continue;
        const std::uint64_t perCorner = values.count / n;
        auto from = order.begin() + static_cast<std::ptrdiff_t>(values.first);
        std::rotate(from, from + static_cast<std::ptrdiff_t>(perCorner * static_cast<std::uint64_t>(shift)),
                    from + static_cast<std::ptrdiff_t>(values.count));
    }
    const std::size_t begin = record.offset, end = begin + record.size;
    std::string rebuilt;
    rebuilt.reserve(end - begin);
    std::size_t copied = begin;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const auto start = static_cast<std::size_t>(words[w].data() - bytes.data());
        rebuilt.append(bytes, copied, start - copied);
        rebuilt.append(words[order[w]]);
        copied = start + words[w].size();
    }
    rebuilt.append(bytes, copied, end - copied);
    bytes.replace(begin, rebuilt.size(), rebuilt);
}

}  // namespace meshmark
