// The body of a PLY file walked as VTK 9.1's PLY code reads it (vtkPLY's
// binary_get_element and ascii_get_element, as vtkPLYReader calls them): each
// vertex and face record, converted as that code converts it, handed to a
// sink. Reading a file is this walk with a sink that builds the mesh
// (model/ply_reader.h); checking one is the walk with a sink that keeps
// nothing. The walk refuses what would make VTK's reader crash or read past
// its data:
// - a body shorter than the records it must hold, a text line missing where
//   a record should be or longer than VTK's buffer, a last line without its
//   '\n', a text record lacking words;
// - a negative count of a list the reader stores, a count or vertex index
//   whose conversion to int is undefined (NaN, or a text float beyond int);
// - a face corner naming a vertex that is not among the vertices read before
//   the face (of the first vertex element's count, once one has been read).
// Lists the reader does not store are skipped by their items; a negative
// count there skips none, as in VTK.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/count_text.h"
#include "model/float_through_double.h"
#include "model/ply_header.h"
#include "model/ply_layout.h"
#include "model/text_numbers.h"
#include "parallel/parts.h"

namespace meshmark {

// What VTK's reader keeps of one vertex record (its plyVertex).
struct PlyVertexRecord {
    static constexpr int kPosition = 0, kTexture = 3, kNormal = 5;
    float values[8];  // x, y, z, then u, v, then nx, ny, nz
    unsigned char colour[4];
};

// What it keeps of one face record (its plyFace).
struct PlyFaceRecord {
    unsigned char intensity = 0;
    unsigned char colour[4] = {};
    int cornerCount = 0;                    // the index list's count, cut to its low byte
    const std::int32_t* corners = nullptr;  // that many vertex indices
    int texcoordCount = 0;                  // the texcoord list's count, cut to its low byte
    const float* texcoords = nullptr;       // that many values
};

namespace ply_walk {

constexpr std::size_t kBatch = 1024;
// Records of fixed size a thread takes at least: fewer convert in less time
// than a thread takes to start.
constexpr std::size_t kRecordsPerPart = 32768;
// Bytes of text records a thread takes at least.
constexpr std::size_t kTextBytesPerPart = std::size_t(2) << 20;

template <typename Unsigned>
inline Unsigned Load(const char* bytes, bool bigEndian) {
    unsigned char b[sizeof(Unsigned)];
    std::memcpy(b, bytes, sizeof b);
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof b; ++i)
        value = static_cast<Unsigned>(value << 8 | b[bigEndian ? i : sizeof b - 1 - i]);
    return value;
}

inline float FloatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline double DoubleOf(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// One item as VTK's code takes it: as an int (where that is defined), an
// unsigned (low bytes of it go into its byte fields) and a float (through a
// double, for its float fields).
struct Item {
    int i = 0;
    unsigned u = 0;
    float f = 0;
    bool intDefined = true;
};

inline Item IntegerItem(std::int64_t value) {
    Item item;
    item.i = static_cast<std::int32_t>(value);
    item.u = static_cast<unsigned>(value);
    item.f = static_cast<float>(static_cast<double>(value));
    return item;
}

// get_binary_item: floats clamped before their conversion, which for NaN is
// undefined (an unsigned NaN then comes out 0, as on x86-64).
inline Item BinaryItem(const char* bytes, int type, bool bigEndian) {
    switch (type) {
        case ply::kChar:
        case ply::kInt8: return IntegerItem(static_cast<std::int8_t>(bytes[0]));
        case ply::kUChar:
        case ply::kUInt8: return IntegerItem(static_cast<unsigned char>(bytes[0]));
        case ply::kShort:
        case ply::kInt16: return IntegerItem(static_cast<std::int16_t>(Load<std::uint16_t>(bytes, bigEndian)));
        case ply::kUShort:
        case ply::kUInt16: return IntegerItem(Load<std::uint16_t>(bytes, bigEndian));
        case ply::kInt:
        case ply::kInt32: return IntegerItem(static_cast<std::int32_t>(Load<std::uint32_t>(bytes, bigEndian)));
        case ply::kUInt:
        case ply::kUInt32: return IntegerItem(Load<std::uint32_t>(bytes, bigEndian));
        case ply::kFloat:
        case ply::kFloat32: {
            const std::uint32_t bits = Load<std::uint32_t>(bytes, bigEndian);
            const float v = FloatOf(bits);
            Item item;
            item.intDefined = !std::isnan(v);
            if (item.intDefined) {
                item.i = static_cast<int>(std::min(std::max(v, -2147483648.0f), 2147483520.0f));
                item.u = static_cast<unsigned>(std::min(std::max(v, 0.0f), 4294967040.0f));
            }
            item.f = FloatOfBitsThroughDouble(bits);
            return item;
        }
        default: {
            const double v = DoubleOf(Load<std::uint64_t>(bytes, bigEndian));
            Item item;
            item.intDefined = !std::isnan(v);
            if (item.intDefined) {
                item.i = static_cast<int>(std::min(std::max(v, -2147483648.0), 2147483647.0));
                item.u = static_cast<unsigned>(std::min(std::max(v, 0.0), 4294967295.0));
            }
            item.f = static_cast<float>(v);
            return item;
        }
    }
}

// get_ascii_item: atoi, strtoul or atof by type, and from a float a plain
// cast to int, undefined beyond the range of int.
inline Item TextItem(std::string_view word, int type, const TextNumbers& numbers) {
    switch (type) {
        case ply::kUInt:
        case ply::kUInt32: {
            const unsigned u = numbers.Strtoul(word);
            Item item = IntegerItem(static_cast<std::int32_t>(u));
            item.u = u;
            item.f = static_cast<float>(static_cast<double>(u));
            return item;
        }
        case ply::kFloat:
        case ply::kFloat32:
        case ply::kDouble:
        case ply::kFloat64: {
            const double d = numbers.Atof(word);
            Item item;
            item.i = TruncatedToInt(d);
            item.u = TruncatedToUnsigned(d);
            item.f = static_cast<float>(d);
            item.intDefined = d > -2147483649.0 && d < 2147483648.0;
            return item;
        }
        default: return IntegerItem(numbers.Atoi(word));
    }
}

// Where each stored vertex property goes in the record.
struct Field {
    int property;
    int slot;            // into values, or 8 + a colour channel
    std::size_t offset;  // in a binary record of fixed size
};

}  // namespace ply_walk

// The sink takes, in the order of the file:
//   BeginVertices(count, fitting)  a vertex element, whose records the bytes
//                                  left could hold `fitting` of at most
//   Vertices(records, n)           n of its records
//   ExtendVertices(n)              room for the element's n records, filled by
//   VerticesAt(first, records, n)  n records from record `first` of that room,
//                                  called from several threads for parts apart
//   BeginFaces(count, fitting)     a face element, `fitting` triangles' worth
//   Faces(records, n)              n of its records; their lists live until the next call
//   PlainFaces(corners, c, counts, n)  n records of corners alone: c corners, counts[i] for record i
//   ExtendPlainFaces(n, k)         room for n records of k corners each, at the
//   PlainFacesAt(first, corners, n)  element's start, filled as VerticesAt fills its room;
//   KeepPlainFaces(n)              of which the first n are kept
//   ExtendListFaces(n, c)          room for the element's n records of c corners in all,
//   ListFacesAt(first, corner, corners, counts, n)  filled from record `first` and corner
//                                  `corner` as VerticesAt fills its room
template <class Sink>
class PlyBodyWalk {
public:
    PlyBodyWalk(const ply::Header& header, const PlyLayout& layout, std::string_view bytes, Sink& sink)
        : header_(header),
          layout_(layout),
          bytes_(bytes),
          sink_(sink),
          at_(header.bodyOffset),
          bigEndian_(header.format == ply::Format::BigEndian) {
        const ply::Element& vertex = *layout.vertex;
        const int slots[] = {layout.x,  layout.y,  layout.z,   layout.u,     layout.v,    layout.nx,
                             layout.ny, layout.nz, layout.red, layout.green, layout.blue, layout.alpha};
        for (int slot = 0; slot < 12; ++slot) {
            if (slots[slot] >= 0) fields_.push_back({slots[slot], slot, 0});
        }
        std::sort(fields_.begin(), fields_.end(), [](const auto& a, const auto& b) { return a.property < b.property; });
        for (const ply::Property& property : vertex.properties) vertexHasList_ = vertexHasList_ || property.isList;
        std::size_t offset = 0, next = 0;
        for (std::size_t p = 0; p < vertex.properties.size(); ++p) {
            if (next < fields_.size() && fields_[next].property == static_cast<int>(p)) fields_[next++].offset = offset;
            offset += ply::TypeSize(vertex.properties[p].type);
        }
        vertexRecordBytes_ = offset;
    }

    // Why the body cannot be read, or empty.
    std::string Run() {
        for (const ply::Element& element : header_.elements) {
            std::string problem;
            if (element.name == "vertex") {
                problem = Vertices();
                pointCount_ = layout_.vertex->count;
            } else if (element.name == "face") {
                problem = Faces();
            }
            if (!problem.empty()) return problem;
        }
        return {};
    }

private:
    using Item = ply_walk::Item;

    std::size_t Left() const { return bytes_.size() - at_; }
    const char* Cursor() const { return bytes_.data() + at_; }
    bool Ascii() const { return header_.format == ply::Format::Ascii; }

    static std::string Record(const ply::Element& element, std::int64_t n) {
        return element.name + " " + CountText(std::uint64_t(n)) + " of " + CountText(std::uint64_t(element.count));
    }
    std::string Names(const ply::Element& element, std::int64_t n, std::int32_t index) const {
        return element.name + " " + CountText(std::uint64_t(n)) + " names vertex " + CountText(std::int64_t{index}) +
               " of " + CountText(std::int64_t{pointCount_});
    }
    bool NamesPoint(std::int32_t index) const { return index >= 0 && index < pointCount_; }

    // The next text line, split as VTK splits it.
    std::string Line(const ply::Element& element, std::int64_t n) {
        std::size_t used = 0;
        std::string problem = TextLine(at_, element, n, storage_, words_, used);
        at_ += used;
        return problem;
    }

    // The text line at byte `at`, split as VTK splits it; `used` its bytes
    // with the '\n' where it can be read.
    std::string TextLine(std::size_t at, const ply::Element& element, std::int64_t n, std::string& storage,
                         std::vector<std::string_view>& words, std::size_t& used) const {
        const std::size_t left = bytes_.size() - at;
        const std::size_t span = std::min(left, ply::kMaxLineBytes + 1);
        const void* newline = std::memchr(bytes_.data() + at, '\n', span);
        if (newline == nullptr) {
            if (left > ply::kMaxLineBytes)
                return "the line of " + Record(element, n) + " is longer than " +
                       CountText(std::uint64_t{ply::kMaxLineBytes}) + " bytes";
            return "the file ends before the end of the line of " + Record(element, n);
        }
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(newline) - (bytes_.data() + at));
        const std::string_view line(bytes_.data() + at, length);
        used = length + 1;
        if (ply::SplitDataLine(line, storage, words) == ply::LineWords::Overflow)
            return "the line of " + Record(element, n) +
                   " holds a 'vertex_index' that VTK would rename past its buffer";
        return {};
    }

    // Where `count` text records from at_, a line each, lie: parts of them
    // (the first record and byte of each), and the byte after the last
    // line. False where the body holds fewer lines, or no more than one
    // part's worth: the walk then reads them line by line.
    struct TextPart {
        std::size_t record;
        std::size_t at;
    };
    bool TextParts(std::size_t count, std::vector<TextPart>& parts, std::size_t& end) const {
        // Lines longer than VTK's buffer are faults: the records lie within
        // the first count lines' worth of the longest.
        const std::size_t span = count > Left() / (ply::kMaxLineBytes + 1) ? Left() : count * (ply::kMaxLineBytes + 1);
        if (parallel::PartCount(span, ply_walk::kTextBytesPerPart) < 2) return false;
        // Chunks small enough for the last line to be found in one soon.
        const std::size_t fine = std::clamp<std::size_t>(span / ply_walk::kTextBytesPerPart, 1, 1024);
        std::vector<TextPart> chunks = LineParts(span, fine);
        if (chunks.size() < 2 || chunks.back().record < count) return false;
        // The chunk in which the last record's line ends, and that line's end.
        std::size_t chunk = 0;
        while (chunks[chunk + 1].record < count) ++chunk;
        const char* feed = bytes_.data() + chunks[chunk].at;
        for (std::size_t k = chunks[chunk].record; k < count; ++k)
            feed = static_cast<const char*>(std::memchr(feed, '\n', static_cast<std::size_t>(bytes_.data() + bytes_.size() - feed))) + 1;
        end = static_cast<std::size_t>(feed - bytes_.data());
        // The records' own bytes, split anew.
        parts = LineParts(end - at_, parallel::PartCount(end - at_, ply_walk::kTextBytesPerPart));
        parts.pop_back();
        return parts.size() > 1;
    }

    // The `span` bytes from at_ in `chunks` parts that start at line starts, each with
    // its first record (the line feeds before it), and last the line feeds of
    // all of them; parts without a line start of their own are left out.
    std::vector<TextPart> LineParts(std::size_t span, std::size_t chunks) const {
        std::vector<std::size_t> feeds(chunks), first(chunks);
        parallel::ForEachPart(chunks, 1, [&](std::size_t, std::size_t firstChunk, std::size_t lastChunk) {
            for (std::size_t chunk = firstChunk; chunk < lastChunk; ++chunk) {
                const std::size_t begin = parallel::PartBegin(chunk, chunks, span);
                const std::size_t stop = parallel::PartBegin(chunk + 1, chunks, span);
                const char* from = Cursor() + begin;
                feeds[chunk] = static_cast<std::size_t>(std::count(from, Cursor() + stop, '\n'));
                const void* feed = std::memchr(from, '\n', stop - begin);
                first[chunk] =
                    feed == nullptr ? stop : static_cast<std::size_t>(static_cast<const char*>(feed) - Cursor()) + 1;
            }
        });
        std::vector<TextPart> parts{{0, at_}};
        std::size_t before = feeds[0];
        for (std::size_t chunk = 1; chunk < chunks; ++chunk) {
            if (feeds[chunk] > 0 && first[chunk] < span) parts.push_back({before + 1, at_ + first[chunk]});
            before += feeds[chunk];
        }
        parts.push_back({before, at_ + span});
        return parts;
    }

    // --- vertices -------------------------------------------------------

    void Store(PlyVertexRecord& record, int slot, const Item& item) const {
        if (slot < 8)
            record.values[slot] = item.f;
        else
            record.colour[slot - 8] = static_cast<unsigned char>(item.u);
    }

    std::string Vertices() {
        const ply::Element& vertex = *layout_.vertex;
        const std::size_t least = Ascii() ? 2 * vertex.properties.size() : vertexRecordBytes_;
        sink_.BeginVertices(vertex.count, Left() / least);
        if (Ascii()) return TextVertices(vertex);
        if (!vertexHasList_) return FixedVertices(vertex);
        PlyVertexRecord record{};
        for (std::int64_t n = 0; n < vertex.count; ++n) {
            std::size_t next = 0;
            for (std::size_t p = 0; p < vertex.properties.size(); ++p) {
                const ply::Property& property = vertex.properties[p];
                const std::size_t size = ply::TypeSize(property.type);
                if (property.isList) {
                    std::string problem = SkipList(vertex, property, n);
                    if (!problem.empty()) return problem;
                    continue;
                }
                if (Left() < size) return "the data ends inside " + Record(vertex, n);
                if (next < fields_.size() && fields_[next].property == static_cast<int>(p))
                    Store(record, fields_[next++].slot, ply_walk::BinaryItem(Cursor(), property.type, bigEndian_));
                at_ += size;
            }
            sink_.Vertices(&record, 1);
        }
        return {};
    }

    // Records without lists, each part of them converted on a thread of its
    // own straight into the sink's room.
    std::string FixedVertices(const ply::Element& vertex) {
        const std::size_t size = vertexRecordBytes_;
        const std::uint64_t whole = static_cast<std::uint64_t>(vertex.count) * size;
        if (whole > Left()) return "the data ends inside " + Record(vertex, static_cast<std::int64_t>(Left() / size));
        bool allFloats = true;
        for (const ply_walk::Field& field : fields_) {
            const int type = vertex.properties[static_cast<std::size_t>(field.property)].type;
            allFloats = allFloats && (type == ply::kFloat || type == ply::kFloat32) && field.slot < 8;
        }
        const auto count = static_cast<std::size_t>(vertex.count);
        sink_.ExtendVertices(count);
        const char* first = Cursor();
        parallel::ForEachPart(count, ply_walk::kRecordsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
            PlyVertexRecord batch[ply_walk::kBatch];
            for (std::size_t n = begin; n < end;) {
                const std::size_t records = std::min(ply_walk::kBatch, end - n);
                ConvertVertices(vertex, first + n * size, records, allFloats, batch);
                sink_.VerticesAt(n, batch, records);
                n += records;
            }
        });
        at_ += static_cast<std::size_t>(whole);
        return {};
    }

    void ConvertVertices(const ply::Element& vertex, const char* records, std::size_t count, bool allFloats,
                         PlyVertexRecord* out) const {
        for (std::size_t r = 0; r < count; ++r, records += vertexRecordBytes_) {
            PlyVertexRecord& record = out[r];
            if (allFloats) {
                for (const ply_walk::Field& field : fields_)
                    record.values[field.slot] =
                        FloatOfBitsThroughDouble(ply_walk::Load<std::uint32_t>(records + field.offset, bigEndian_));
                continue;
            }
            for (const ply_walk::Field& field : fields_) {
                const int type = vertex.properties[static_cast<std::size_t>(field.property)].type;
                Store(record, field.slot, ply_walk::BinaryItem(records + field.offset, type, bigEndian_));
            }
        }
    }

    std::string TextVertices(const ply::Element& vertex) {
        std::vector<TextPart> parts;
        std::size_t end = 0;
        if (TextParts(static_cast<std::size_t>(vertex.count), parts, end)) return TextVerticesInParts(vertex, parts, end);
        PlyVertexRecord record{};
        for (std::int64_t n = 0; n < vertex.count; ++n) {
            std::string problem = Line(vertex, n);
            if (!problem.empty()) return problem;
            problem = TextVertex(vertex, n, words_, record);
            if (!problem.empty()) return problem;
            sink_.Vertices(&record, 1);
        }
        return {};
    }

    std::string TextVertex(const ply::Element& vertex, std::int64_t n, const std::vector<std::string_view>& words,
                           PlyVertexRecord& record) const {
        if (words.size() < vertex.properties.size())
            return Record(vertex, n) + " lacks its '" + vertex.properties[words.size()].name + "'";
        for (const ply_walk::Field& field : fields_) {
            const int type = vertex.properties[static_cast<std::size_t>(field.property)].type;
            Store(record, field.slot, ply_walk::TextItem(words[static_cast<std::size_t>(field.property)], type, numbers_));
        }
        return {};
    }

    // The records of each part read on a thread of its own into the sink's
    // room; the problem of the first part that has one is the first in the
    // file.
    std::string TextVerticesInParts(const ply::Element& vertex, const std::vector<TextPart>& parts, std::size_t end) {
        const auto count = static_cast<std::size_t>(vertex.count);
        sink_.ExtendVertices(count);
        std::vector<std::string> problems(parts.size());
        parallel::RunParts(parts.size(), parts.size(), [&](std::size_t part, std::size_t, std::size_t) {
            const std::size_t last = part + 1 < parts.size() ? parts[part + 1].record : count;
            std::string storage;
            std::vector<std::string_view> words;
            std::vector<PlyVertexRecord> batch(ply_walk::kBatch);
            std::size_t at = parts[part].at, from = parts[part].record, filled = 0;
            // The parts' results are written once each: they share cache lines.
            std::string problem;
            for (std::size_t n = from; n < last; ++n) {
                std::size_t used = 0;
                const auto record = static_cast<std::int64_t>(n);
                problem = TextLine(at, vertex, record, storage, words, used);
                if (problem.empty()) problem = TextVertex(vertex, record, words, batch[filled]);
                if (!problem.empty()) break;
                at += used;
                if (++filled == batch.size()) {
                    sink_.VerticesAt(n + 1 - filled, batch.data(), filled);
                    filled = 0;
                }
            }
            if (problem.empty()) sink_.VerticesAt(last - filled, batch.data(), filled);
            problems[part] = std::move(problem);
        });
        for (std::string& problem : problems) {
            if (!problem.empty()) return std::move(problem);
        }
        at_ = end;
        return {};
    }

    // A list the reader does not store, in a binary record.
    std::string SkipList(const ply::Element& element, const ply::Property& property, std::int64_t n) {
        const std::size_t countSize = ply::TypeSize(property.countType);
        if (Left() < countSize) return "the data ends inside " + Record(element, n);
        const Item count = ply_walk::BinaryItem(Cursor(), property.countType, bigEndian_);
        if (!count.intDefined) return Record(element, n) + " has a '" + property.name + "' count that is not a number";
        at_ += countSize;
        const std::uint64_t bytes = static_cast<std::uint64_t>(std::max(count.i, 0)) * ply::TypeSize(property.type);
        if (bytes > Left()) return "the data ends inside " + Record(element, n);
        at_ += static_cast<std::size_t>(bytes);
        return {};
    }

    // --- faces ----------------------------------------------------------

    std::string Faces() {
        const ply::Element& face = *layout_.face;
        sink_.BeginFaces(face.count, Left() / TriangleRecordBytes(face));
        if (Ascii()) return TextFaces(face);
        std::int64_t n = 0;
        if (ShortIndexLists(face)) {
            std::string problem = EqualShortFaces(face, n);
            if (!problem.empty()) return problem;
            problem = ShortFaces(face, n);
            if (!problem.empty()) return problem;
        }
        for (; n < face.count; ++n) {
            std::string problem = BinaryFace(face, n);
            if (!problem.empty()) return problem;
        }
        return {};
    }

    // The bytes of a record of a triangle (two a word in text), by which the
    // sink measures what it reserves.
    std::size_t TriangleRecordBytes(const ply::Element& face) const {
        std::size_t bytes = 0;
        for (std::size_t p = 0; p < face.properties.size(); ++p) {
            const ply::Property& property = face.properties[p];
            const int index = static_cast<int>(p);
            const std::size_t items = index == layout_.indices ? 3 : index == layout_.texcoord ? 6 : 0;
            if (Ascii())
                bytes += 2 * (1 + (property.isList ? items : 0));
            else
                bytes += property.isList ? ply::TypeSize(property.countType) + items * ply::TypeSize(property.type)
                                         : ply::TypeSize(property.type);
        }
        return std::max<std::size_t>(bytes, 1);
    }

    // The usual face record: only the index list, a one-byte count and 4-byte
    // integer indices.
    bool ShortIndexLists(const ply::Element& face) const {
        if (face.properties.size() != 1 || layout_.indices != 0) return false;
        const ply::Property& list = face.properties[0];
        return ply::TypeSize(list.countType) == 1 && ply::TypeSize(list.type) == 4 && !ply::IsFloatType(list.type);
    }

    // Records of that form of the first one's corner count (all triangles,
    // say), so of one size: read in parts, each on a thread of its own, up to
    // the first record of another size (or the end of what the data holds),
    // from where the walk goes on record by record; n counts the records
    // read. The problem reported is that of the first bad record, as a walk
    // record by record finds it.
    std::string EqualShortFaces(const ply::Element& face, std::int64_t& n) {
        if (face.count == 0 || Left() == 0) return {};
        const char* records = Cursor();
        const int corners = ply::IsSignedType(face.properties[0].countType) ? static_cast<std::int8_t>(records[0])
                                                                              : static_cast<unsigned char>(records[0]);
        if (corners < 0) return {};
        const std::size_t size = 1 + 4 * static_cast<std::size_t>(corners);
        const std::size_t count = std::min(static_cast<std::size_t>(face.count), Left() / size);
        sink_.ExtendPlainFaces(count, static_cast<std::size_t>(corners));
        // Where each part stopped: at its first record of another size, or
        // at its first bad one (with the problem); else at its end.
        struct Stop {
            std::size_t record = 0;
            std::string problem;
        };
        std::vector<Stop> stops(parallel::PartCount(count, ply_walk::kRecordsPerPart));
        parallel::RunParts(stops.size(), count, [&](std::size_t part, std::size_t begin, std::size_t end) {
            Stop stop;  // written to the parts' results once: they share cache lines
            const std::size_t batch = std::max<std::size_t>(1, 4 * ply_walk::kBatch / std::max(corners, 1));
            std::vector<std::int64_t> ids(batch * static_cast<std::size_t>(corners));
            for (stop.record = begin; stop.record < end;) {
                const std::size_t from = stop.record, take = std::min(batch, end - from);
                for (std::size_t r = 0; r < take; ++r, ++stop.record) {
                    const char* at = records + stop.record * size;
                    if (at[0] != records[0]) break;
                    for (int k = 0; k < corners; ++k) {
                        const auto index = static_cast<std::int32_t>(ply_walk::Load<std::uint32_t>(at + 1 + 4 * k, bigEndian_));
                        if (!NamesPoint(index)) {
                            stop.problem = Names(face, static_cast<std::int64_t>(stop.record), index);
                            stops[part] = std::move(stop);
                            return;
                        }
                        ids[r * static_cast<std::size_t>(corners) + static_cast<std::size_t>(k)] = index;
                    }
                }
                sink_.PlainFacesAt(from, ids.data(), stop.record - from);
                if (stop.record < from + take) break;
            }
            stops[part] = std::move(stop);
        });
        // The first part that stopped short stopped first in the file.
        std::size_t read = count;
        for (std::size_t part = 0; part < stops.size(); ++part) {
            if (!stops[part].problem.empty()) return std::move(stops[part].problem);
            if (stops[part].record < parallel::PartBegin(part + 1, stops.size(), count)) {
                read = stops[part].record;
                break;
            }
        }
        sink_.KeepPlainFaces(read);
        at_ += read * size;
        n = static_cast<std::int64_t>(read);
        return {};
    }

    // Records of that form read straight while the longest fits in the
    // data, handed over in batches (their corners, and how many each face
    // has); n counts the records read.
    std::string ShortFaces(const ply::Element& face, std::int64_t& n) {
        constexpr std::size_t kLongestRecord = 1 + 255 * 4;
        const bool signedCount = ply::IsSignedType(face.properties[0].countType);
        std::size_t records = 0, corners = 0;
        const auto flush = [&] {
            sink_.PlainFaces(plainCorners_.data(), corners, plainCounts_.data(), records);
            records = corners = 0;
        };
        for (; n < face.count && Left() >= kLongestRecord; ++n) {
            if (records == plainCounts_.size() || corners + 255 > plainCorners_.size()) flush();
            const char* at = Cursor();
            const int count = signedCount ? static_cast<std::int8_t>(at[0]) : static_cast<unsigned char>(at[0]);
            if (count < 0)
                return Record(face, n) + " has a '" + face.properties[0].name + "' count of " + std::to_string(count);
            std::int64_t* out = plainCorners_.data() + corners;
            for (int k = 0; k < count; ++k) {
                const auto index = static_cast<std::int32_t>(ply_walk::Load<std::uint32_t>(at + 1 + 4 * k, bigEndian_));
                if (!NamesPoint(index)) return Names(face, n, index);
                out[k] = index;
            }
            plainCounts_[records++] = count;
            corners += static_cast<std::size_t>(count);
            at_ += 1 + 4 * static_cast<std::size_t>(count);
        }
        flush();
        return {};
    }

    std::string BinaryFace(const ply::Element& face, std::int64_t n) {
        PlyFaceRecord record;
        for (std::size_t p = 0; p < face.properties.size(); ++p) {
            const ply::Property& property = face.properties[p];
            const int index = static_cast<int>(p);
            if (!property.isList) {
                const std::size_t size = ply::TypeSize(property.type);
                if (Left() < size) return "the data ends inside " + Record(face, n);
                if (layout_.Stored(face, index))
                    StoreScalar(record, index, ply_walk::BinaryItem(Cursor(), property.type, bigEndian_));
                at_ += size;
                continue;
            }
            if (index != layout_.indices && index != layout_.texcoord) {
                std::string problem = SkipList(face, property, n);
                if (!problem.empty()) return problem;
                continue;
            }
            const std::size_t countSize = ply::TypeSize(property.countType);
            if (Left() < countSize) return "the data ends inside " + Record(face, n);
            const Item count = ply_walk::BinaryItem(Cursor(), property.countType, bigEndian_);
            std::string problem = CountProblem(face, property, n, count);
            if (!problem.empty()) return problem;
            at_ += countSize;
            const std::size_t items = static_cast<std::size_t>(count.i);
            const std::size_t size = ply::TypeSize(property.type);
            if (items > Left() / size) return "the data ends inside " + Record(face, n);
            const std::size_t kept = std::min<std::size_t>(count.u & 0xFFu, items);
            if (index == layout_.indices) {
                for (std::size_t k = 0; k < items; ++k) {
                    const Item item = ply_walk::BinaryItem(Cursor() + k * size, property.type, bigEndian_);
                    if (!item.intDefined) return Record(face, n) + " has a vertex index that is not a number";
                    if (k < kept) {
                        if (!NamesPoint(item.i)) return Names(face, n, item.i);
                        corners_[k] = item.i;
                    }
                }
                record.cornerCount = static_cast<int>(kept);
                record.corners = corners_;
            } else {
                for (std::size_t k = 0; k < kept; ++k)
                    texcoords_[k] = ply_walk::BinaryItem(Cursor() + k * size, property.type, bigEndian_).f;
                record.texcoordCount = static_cast<int>(kept);
                record.texcoords = texcoords_;
            }
            at_ += items * size;
        }
        sink_.Faces(&record, 1);
        return {};
    }

    std::string TextFaces(const ply::Element& face) {
        std::vector<TextPart> parts;
        std::size_t end = 0;
        if (face.properties.size() == 1 && layout_.indices == 0 &&
            TextParts(static_cast<std::size_t>(face.count), parts, end))
            return TextIndexListsInParts(face, parts, end);
        for (std::int64_t n = 0; n < face.count; ++n) {
            std::string problem = Line(face, n);
            if (!problem.empty()) return problem;
            PlyFaceRecord record;
            std::size_t word = 0;
            for (std::size_t p = 0; p < face.properties.size(); ++p) {
                const ply::Property& property = face.properties[p];
                const int index = static_cast<int>(p);
                if (word == words_.size()) return Record(face, n) + " lacks its '" + property.name + "'";
                if (!property.isList) {  // a list in a text file is one the reader stores
                    if (layout_.Stored(face, index))
                        StoreScalar(record, index, ply_walk::TextItem(words_[word], property.type, numbers_));
                    ++word;
                    continue;
                }
                std::size_t kept = 0;
                if (index == layout_.indices) {
                    problem = TextIndexListAt(face, n, property, words_, word, kept, corners_);
                    if (!problem.empty()) return problem;
                    record.cornerCount = static_cast<int>(kept);
                    record.corners = corners_;
                    continue;
                }
                std::size_t items = 0;
                problem = TextListCount(face, n, property, words_, word, items, kept);
                if (!problem.empty()) return problem;
                for (std::size_t k = 0; k < kept; ++k)
                    texcoords_[k] = ply_walk::TextItem(words_[word + k], property.type, numbers_).f;
                record.texcoordCount = static_cast<int>(kept);
                record.texcoords = texcoords_;
                word += items;
            }
            sink_.Faces(&record, 1);
        }
        return {};
    }

    // The count word of a text list at words[word] (`word` moves past it):
    // its `items`, of which the reader keeps `kept`, with the problems of the
    // count and of a line too short for the items.
    std::string TextListCount(const ply::Element& face, std::int64_t n, const ply::Property& property,
                              const std::vector<std::string_view>& words, std::size_t& word, std::size_t& items,
                              std::size_t& kept) const {
        const Item count = ply_walk::TextItem(words[word++], property.countType, numbers_);
        std::string problem = CountProblem(face, property, n, count);
        if (!problem.empty()) return problem;
        items = static_cast<std::size_t>(count.i);
        if (items > words.size() - word) return Record(face, n) + " lacks items of its '" + property.name + "'";
        kept = std::min<std::size_t>(count.u & 0xFFu, items);
        return {};
    }

    // The index list of a text face record from words[word] on (`word` moves
    // past it): the corners the reader keeps (`kept` of them, into `corners`),
    // with the problems of its count and of its items.
    template <typename Corner>
    std::string TextIndexListAt(const ply::Element& face, std::int64_t n, const ply::Property& property,
                                const std::vector<std::string_view>& words, std::size_t& word, std::size_t& kept,
                                Corner* corners) const {
        std::size_t items = 0;
        std::string problem = TextListCount(face, n, property, words, word, items, kept);
        if (!problem.empty()) return problem;
        for (std::size_t k = 0; k < items; ++k) {
            const Item item = ply_walk::TextItem(words[word + k], property.type, numbers_);
            if (!item.intDefined) return Record(face, n) + " has a vertex index that is not a whole number";
            if (k < kept) {
                if (!NamesPoint(item.i)) return Names(face, n, item.i);
                corners[k] = static_cast<Corner>(item.i);
            }
        }
        word += items;
        return {};
    }

    // Of a text face record of the index list alone, as the walk line by
    // line reads it.
    std::string TextIndexList(const ply::Element& face, std::int64_t n, const std::vector<std::string_view>& words,
                              std::size_t& kept, std::int64_t* corners) const {
        const ply::Property& property = face.properties[0];
        if (words.empty()) return Record(face, n) + " lacks its '" + property.name + "'";
        std::size_t word = 0;
        return TextIndexListAt(face, n, property, words, word, kept, corners);
    }

    // Text faces of the index list alone, in two passes over parts, each
    // part on a thread of its own: the first counts the corners each part
    // keeps by the count word of each record (as far as its lines end), so
    // that the second reads each part's records straight into their place
    // in the sink's room, with every check of the walk line by line. The
    // problem of the first part that has one is the first in the file; a
    // part that has one reads nothing after it, so a miscount of the record
    // at fault places nothing.
    std::string TextIndexListsInParts(const ply::Element& face, const std::vector<TextPart>& parts, std::size_t end) {
        const auto count = static_cast<std::size_t>(face.count);
        const ply::Property& list = face.properties[0];
        struct Counted {
            std::size_t corners = 0;
            std::size_t stop = 0;  // the end of the records to read: past the first whose line does not end
        };
        std::vector<Counted> counted(parts.size());
        const auto last = [&](std::size_t part) { return part + 1 < parts.size() ? parts[part + 1].record : count; };
        parallel::RunParts(parts.size(), parts.size(), [&](std::size_t part, std::size_t, std::size_t) {
            Counted c;  // written to the parts' results once: they share cache lines
            std::string storage;
            std::vector<std::string_view> words;
            const char* at = bytes_.data() + parts[part].at;
            for (c.stop = parts[part].record; c.stop < last(part); ++c.stop) {
                const std::size_t span = std::min<std::size_t>(static_cast<std::size_t>(bytes_.data() + bytes_.size() - at), ply::kMaxLineBytes + 1);
                const void* newline = std::memchr(at, '\n', span);
                if (newline == nullptr) {
                    ++c.stop;
                    break;
                }
                const std::string_view line(at, static_cast<std::size_t>(static_cast<const char*>(newline) - at));
                at += line.size() + 1;
                const Item items = ply_walk::TextItem(ply::FirstDataWord(line, storage, words), list.countType, numbers_);
                if (items.intDefined && items.i > 0) c.corners += std::min<std::size_t>(items.u & 0xFFu, static_cast<std::size_t>(items.i));
            }
            counted[part] = c;
        });
        std::vector<std::size_t> firstCorner(parts.size() + 1, 0);
        for (std::size_t part = 0; part < parts.size(); ++part)
            firstCorner[part + 1] = firstCorner[part] + counted[part].corners;
        sink_.ExtendListFaces(count, firstCorner.back());
        std::vector<std::string> problems(parts.size());
        parallel::RunParts(parts.size(), parts.size(), [&](std::size_t part, std::size_t, std::size_t) {
            std::string storage;
            std::vector<std::string_view> words;
            std::vector<std::int64_t> corners(4 * ply_walk::kBatch + 255);
            std::vector<int> counts(ply_walk::kBatch);
            std::size_t at = parts[part].at, record = parts[part].record, corner = firstCorner[part];
            std::size_t records = 0, cornersHeld = 0;
            const auto flush = [&] {
                sink_.ListFacesAt(record - records, corner - cornersHeld, corners.data(), counts.data(), records);
                records = cornersHeld = 0;
            };
            std::string problem;  // written to the parts' results once: they share cache lines
            for (const std::size_t stop = counted[part].stop; record < stop; ++record) {
                if (records == counts.size() || cornersHeld + 255 > corners.size()) flush();
                std::size_t used = 0, kept = 0;
                const auto n = static_cast<std::int64_t>(record);
                problem = TextLine(at, face, n, storage, words, used);
                if (problem.empty()) problem = TextIndexList(face, n, words, kept, corners.data() + cornersHeld);
                // Never so, as the first pass counts: a guard of the room.
                if (problem.empty() && corner + kept > firstCorner[part + 1])
                    problem = Record(face, n) + " keeps more corners than its count word says";
                if (!problem.empty()) {
                    problems[part] = std::move(problem);
                    return;
                }
                at += used;
                counts[records++] = static_cast<int>(kept);
                cornersHeld += kept;
                corner += kept;
            }
            flush();
        });
        for (std::string& problem : problems) {
            if (!problem.empty()) return std::move(problem);
        }
        at_ = end;
        return {};
    }

    std::string CountProblem(const ply::Element& face, const ply::Property& property, std::int64_t n,
                             const Item& count) const {
        if (!count.intDefined)
            return Record(face, n) + " has a '" + property.name + "' count that is not a whole number";
        if (count.i < 0) return Record(face, n) + " has a '" + property.name + "' count of " + std::to_string(count.i);
        return {};
    }

    void StoreScalar(PlyFaceRecord& record, int index, const Item& item) const {
        const auto byte = static_cast<unsigned char>(item.u);
        if (index == layout_.intensity) record.intensity = byte;
        if (index == layout_.faceRed) record.colour[0] = byte;
        if (index == layout_.faceGreen) record.colour[1] = byte;
        if (index == layout_.faceBlue) record.colour[2] = byte;
        if (index == layout_.faceAlpha) record.colour[3] = byte;
    }

    const ply::Header& header_;
    const PlyLayout& layout_;
    std::string_view bytes_;
    Sink& sink_;
    std::size_t at_;
    bool bigEndian_;
    TextNumbers numbers_;
    std::vector<ply_walk::Field> fields_;  // in property order
    std::size_t vertexRecordBytes_ = 0;
    bool vertexHasList_ = false;
    std::int64_t pointCount_ = 0;  // the points read before the element walked now
    std::string storage_;
    std::vector<std::string_view> words_;
    std::int32_t corners_[255];
    float texcoords_[255];
    std::vector<int> plainCounts_ = std::vector<int>(ply_walk::kBatch);
    std::vector<std::int64_t> plainCorners_ = std::vector<std::int64_t>(16 * ply_walk::kBatch);
};

// The body walked into `sink`: why the file cannot be read, or empty.
template <class Sink>
std::string WalkPlyBody(const ply::Header& header, const PlyLayout& layout, std::string_view bytes, Sink& sink) {
    return PlyBodyWalk<Sink>(header, layout, bytes, sink).Run();
}

}  // namespace meshmark
