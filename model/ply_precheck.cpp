#include "model/ply_precheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <initializer_list>
#include <utility>
#include <vector>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>
#include <vtksys/SystemTools.hxx>

#include "model/count_text.h"
#include "model/float_through_double.h"
#include "model/growing_array.h"
#include "platform/opened_file.h"

// The rules below follow what VTK 9.1's PLY code (vtkPLY, vtkPLYReader) does
// with a file, so that a file passes when that code reads it without undefined
// behaviour. A few odd files it might read are refused as well: numbers beyond
// 32 bits, negative element counts, lines near its buffer's size.
// - The header is read line by line; a line without words ends it as
//   "end_header" does. Words are split at spaces, tabs and carriage returns,
//   a NUL byte ends a line's text, and the first "vertex_index" in a line is
//   rewritten to "vertex_indices", cutting off the rest of the line.
// - Only the first elements named "vertex" and "face" are read, in header
//   order, each time such a name appears; other elements are skipped without
//   consuming any data, and their counts and types do not matter. Every
//   property of a read element is read, so each needs a known type.
// - A vertex element with x, y and z must exist, or the reader closes the file
//   and then goes on using it. Every element needs a property.
// - Properties the reader stores into its fixed records must have the shape
//   it expects (vertex_indices and texcoord lists, the others scalars), or it
//   writes over its records. An ASCII file may hold no other lists.
// - The face's vertex_indices are dereferenced into the points read so far.
// - A short body, a missing ASCII line or word, a line at end of file without
//   its newline, or a negative list count make the reader free or read through
//   pointers it never set.

namespace meshmark {
namespace {

// VTK reads a line into a 4096-byte buffer (std::istream::getline fails on a
// longer one), then overwrites byte 4094 of it with a space, which cuts the
// last byte of a line of this length.
constexpr std::size_t kMaxLineBytes = 4095;
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

enum class Format { Unknown, Ascii, BigEndian, LittleEndian };

// Codes in the order of VTK's PLY type table; 0 is no known type.
enum ScalarType : int {
    kNoType, kChar, kShort, kInt, kInt8, kInt16, kInt32, kUChar, kUShort, kUInt,
    kUInt8, kUInt16, kUInt32, kFloat, kFloat32, kDouble, kFloat64, kTypeCount
};
constexpr const char* kTypeNames[kTypeCount] = {
    "", "char", "short", "int", "int8", "int16", "int32", "uchar", "ushort", "uint",
    "uint8", "uint16", "uint32", "float", "float32", "double", "float64"};
constexpr std::size_t kTypeSizes[kTypeCount] = {0, 1, 2, 4, 1, 2, 4, 1, 2, 4, 1, 2, 4, 4, 4, 8, 8};

struct Property {
    std::string name;
    int type = kNoType;
    int countType = kNoType;
    bool isList = false;
};

struct Element {
    std::string name;
    int count = 0;  // -1 when not a number that fits an int
    std::vector<Property> properties;
};

struct Header {
    Format format = Format::Unknown;
    std::vector<Element> elements;
};

// The file's bytes read front to back. They are all in memory, so a line or
// an item is always contiguous.
class ByteSource {
public:
    explicit ByteSource(std::string_view bytes) : bytes_(bytes) {}

    // False when the file ends before `count` more bytes.
    bool Have(std::size_t count) const { return Available() >= count; }
    const char* Cursor() const { return bytes_.data() + begin_; }
    std::size_t Available() const { return bytes_.size() - begin_; }
    void Advance(std::size_t count) { begin_ += count; }

    bool Skip(std::uint64_t count) { return SkipHeld(count) == count; }

    // Skips up to `count` bytes; how many the file held.
    std::uint64_t SkipHeld(std::uint64_t count) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, Available()));
        begin_ += step;
        return step;
    }

    // The next line without its '\n'; false when none follows within
    // kMaxLineBytes, which includes a last line that lacks its newline.
    bool NextLine(std::string_view& line) {
        const std::size_t span = std::min(Available(), kMaxLineBytes + 1);
        const void* newline = std::memchr(Cursor(), '\n', span);
        if (newline == nullptr) return false;
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(newline) - Cursor());
        line = std::string_view(Cursor(), length);
        begin_ += length + 1;
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t begin_ = 0;
};

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A line's text as VTK sees it: up to its first NUL byte.
std::string_view TextOf(std::string_view line) { return line.substr(0, line.find('\0')); }

// Words of a line, one after another.
class Words {
public:
    explicit Words(std::string_view text) : rest_(text) {}
    bool Next(std::string_view& word) {
        std::size_t start = 0;
        while (start < rest_.size() && IsSeparator(rest_[start])) ++start;
        if (start == rest_.size()) return false;
        std::size_t stop = start;
        while (stop < rest_.size() && !IsSeparator(rest_[stop])) ++stop;
        word = rest_.substr(start, stop - start);
        rest_ = rest_.substr(stop);
        return true;
    }

private:
    std::string_view rest_;
};

int TypeOfName(std::string_view name) {
    for (int type = kChar; type < kTypeCount; ++type) {
        if (name == kTypeNames[type]) return type;
    }
    return kNoType;
}

// Sign and decimal digits after optional white space, as atoi and strtoul take
// them; a word without digits is 0. False when the magnitude leaves 32 bits,
// where the C library's result differs between platforms.
bool LeadingInteger(std::string_view word, bool& negative, std::uint32_t& magnitude) {
    std::size_t i = 0;
    while (i < word.size() && (word[i] == '\v' || word[i] == '\f')) ++i;  // the only spaces a word holds
    negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    std::uint64_t value = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(word[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    magnitude = static_cast<std::uint32_t>(value);
    return true;
}

// atoi, defined only where the value fits an int.
bool Atoi(std::string_view word, int& value) {
    bool negative;
    std::uint32_t magnitude;
    if (!LeadingInteger(word, negative, magnitude)) return false;
    const std::int64_t signedValue = negative ? -std::int64_t{magnitude} : std::int64_t{magnitude};
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

// A double to int the way VTK converts a binary float item: clamped first.
// NaN has no defined result.
bool ClampedToInt(double value, double high, int& out) {
    if (std::isnan(value)) return false;
    const double low = std::numeric_limits<int>::min();
    out = static_cast<int>(value < low ? low : (value > high ? high : value));
    return true;
}

// The integer VTK takes from an ASCII word of the given type.
bool AsciiInt(std::string_view word, int type, int& value) {
    switch (type) {
        case kUInt:
        case kUInt32: {  // strtoul, then cut to an int
            bool negative;
            std::uint32_t magnitude;
            if (!LeadingInteger(word, negative, magnitude) || (negative && magnitude != 0)) return false;
            value = static_cast<std::int32_t>(magnitude);
            return true;
        }
        case kFloat:
        case kFloat32:
        case kDouble:
        case kFloat64: {  // atof, then a plain cast that must be defined
            char text[kMaxLineBytes + 1];
            std::memcpy(text, word.data(), word.size());
            text[word.size()] = '\0';
            const double parsed = std::strtod(text, nullptr);
            if (!(parsed >= std::numeric_limits<int>::min() && parsed < 2147483648.0)) return false;
            value = static_cast<int>(parsed);
            return true;
        }
        default: return Atoi(word, value);
    }
}

template <typename Unsigned>
Unsigned Load(const char* bytes, bool bigEndian) {
    unsigned char b[sizeof(Unsigned)];
    std::memcpy(b, bytes, sizeof b);
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof b; ++i)
        value = static_cast<Unsigned>(value << 8 | b[bigEndian ? i : sizeof b - 1 - i]);
    return value;
}

// The integer VTK takes from a binary item of the given type.
bool BinaryInt(const char* bytes, int type, bool bigEndian, int& value) {
    switch (type) {
        case kChar:
        case kInt8: value = static_cast<std::int8_t>(bytes[0]); return true;
        case kUChar:
        case kUInt8: value = static_cast<unsigned char>(bytes[0]); return true;
        case kShort:
        case kInt16: value = static_cast<std::int16_t>(Load<std::uint16_t>(bytes, bigEndian)); return true;
        case kUShort:
        case kUInt16: value = Load<std::uint16_t>(bytes, bigEndian); return true;
        case kInt:
        case kInt32:
        case kUInt:
        case kUInt32: value = static_cast<std::int32_t>(Load<std::uint32_t>(bytes, bigEndian)); return true;
        case kFloat:
        case kFloat32: {
            float f;
            const std::uint32_t bits = Load<std::uint32_t>(bytes, bigEndian);
            std::memcpy(&f, &bits, sizeof f);
            return ClampedToInt(f, 2147483520.0, value);  // the largest float below 2^31
        }
        default: {
            double d;
            const std::uint64_t bits = Load<std::uint64_t>(bytes, bigEndian);
            std::memcpy(&d, &bits, sizeof d);
            return ClampedToInt(d, std::numeric_limits<int>::max(), value);
        }
    }
}

// The unsigned value VTK takes from a binary item; a list's count is stored
// from it as one byte.
unsigned BinaryUnsigned(const char* bytes, int type, bool bigEndian) {
    if (type == kFloat || type == kFloat32) {
        float f;
        const std::uint32_t bits = Load<std::uint32_t>(bytes, bigEndian);
        std::memcpy(&f, &bits, sizeof f);
        return static_cast<unsigned>(std::min(std::max(f, 0.0f), 4294967040.0f));
    }
    if (type == kDouble || type == kFloat64) {
        double d;
        const std::uint64_t bits = Load<std::uint64_t>(bytes, bigEndian);
        std::memcpy(&d, &bits, sizeof d);
        return static_cast<unsigned>(std::min(std::max(d, 0.0), 4294967295.0));
    }
    int value = 0;
    BinaryInt(bytes, type, bigEndian, value);
    return static_cast<unsigned>(value);
}

// A float item as VTK stores it into a float: through a double, which
// quiets a signalling NaN.
float BinaryFloat(const char* bytes, bool bigEndian) {
    return FloatOfBitsThroughDouble(Load<std::uint32_t>(bytes, bigEndian));
}

// A binary item as VTK stores it into a float coordinate: through a double.
float BinaryCoordinate(const char* bytes, int type, bool bigEndian) {
    switch (type) {
        case kFloat:
        case kFloat32: return BinaryFloat(bytes, bigEndian);
        case kDouble:
        case kFloat64: {
            double d;
            const std::uint64_t bits = Load<std::uint64_t>(bytes, bigEndian);
            std::memcpy(&d, &bits, sizeof d);
            return static_cast<float>(d);
        }
        case kUInt:
        case kUInt32: return static_cast<float>(static_cast<double>(Load<std::uint32_t>(bytes, bigEndian)));
        default: {
            int value = 0;
            BinaryInt(bytes, type, bigEndian, value);
            return static_cast<float>(static_cast<double>(value));
        }
    }
}

// What the reader would store of a binary file, filled during the check.
// One array the reader fills from vertex properties, a component each.
struct VertexArray {
    std::vector<int> properties;  // none: the file has no such array
    bool bytes = false;           // colours: the low byte of the unsigned value, else floats
    Growing<float> floats;
    Growing<unsigned char> values;
};

struct Fill {
    // Points, colours, normals and texture coordinates, in the reader's order.
    VertexArray vertex[4];
    Growing<vtkTypeInt64> offsets;
    Growing<vtkTypeInt64> connectivity;
    std::uint64_t fileBytes = 0;  // what reservations are measured against, never a count alone
    bool outOfMemory = false;
};

const Element* FindElement(const Header& header, std::string_view name) {
    for (const Element& element : header.elements) {
        if (element.name == name) return &element;
    }
    return nullptr;
}

// Index of the first property of that name, as VTK looks properties up; -1 if none.
int FindProperty(const Element& element, std::string_view name) {
    for (std::size_t i = 0; i < element.properties.size(); ++i) {
        if (element.properties[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Each of these returns what is wrong in the user's terms, or nothing.
using Problem = std::string;

// A line's text as VTK's reader takes its words from it: renamed, and with the
// byte its buffer overwrites turned into a space. False where that text
// would run past the buffer, or where the overwritten byte carries meaning.
bool VtkLineText(std::string_view line, std::string& text) {
    text.assign(TextOf(line));
    const std::size_t rename = text.find("vertex_index");
    if (rename != std::string::npos) {
        if (rename + std::strlen("vertex_indices") > kMaxLineBytes) return false;
        text.replace(rename, std::string::npos, "vertex_indices");
    }
    if (text.size() == kMaxLineBytes && !IsSeparator(text.back())) {
        std::string_view first;
        Words(text).Next(first);
        if (first != "comment" && first != "obj_info") return false;  // words the reader keeps for no mesh
        text.back() = ' ';
    }
    return true;
}

Problem ParseHeaderLine(std::string_view line, int lineNumber, Header& header, bool& done) {
    std::string text;
    if (!VtkLineText(line, text))
        return "header line " + std::to_string(lineNumber) + " is too long for VTK's reader to read it whole";

    std::string_view words[5];
    std::size_t count = 0;
    Words split(text);
    for (std::string_view word; count < 5 && split.Next(word);) words[count++] = word;
    if (count == 0) {
        done = true;
        return {};
    }
    const std::string where = "header line " + std::to_string(lineNumber) + ": ";
    // VTK reads the words these keywords need without checking that they exist.
    if (words[0] == "format") {
        if (count != 3) return where + "'format' needs a format and a version and nothing more";
        if (words[1] == "ascii")
            header.format = Format::Ascii;
        else if (words[1] == "binary_big_endian")
            header.format = Format::BigEndian;
        else if (words[1] == "binary_little_endian")
            header.format = Format::LittleEndian;
        else
            return where + "unknown format '" + std::string(words[1]) + "'";
    } else if (words[0] == "element") {
        if (count < 3) return where + "an element needs a name and a count";
        Element element;
        if (!Atoi(words[2], element.count)) element.count = -1;
        element.name = std::string(words[1]);
        header.elements.push_back(std::move(element));
    } else if (words[0] == "property") {
        if (header.elements.empty()) return where + "a property comes before any element";
        Property property;
        property.isList = count >= 2 && words[1] == "list";
        if (property.isList) {
            if (count < 5) return where + "a list property needs a count type, an item type and a name";
            property.countType = TypeOfName(words[2]);
            property.type = TypeOfName(words[3]);
            property.name = std::string(words[4]);
        } else {
            if (count < 3) return where + "a property needs a type and a name";
            property.type = TypeOfName(words[1]);
            property.name = std::string(words[2]);
        }
        header.elements.back().properties.push_back(std::move(property));
    } else if (words[0] == "end_header") {
        done = true;
    }
    return {};
}

Problem MissingLine(const ByteSource& source, const std::string& what) {
    if (source.Available() > kMaxLineBytes)
        return what + " is longer than " + CountText(std::uint64_t{kMaxLineBytes}) + " bytes";
    return "the file ends before the end of " + what;
}

Problem ReadHeader(ByteSource& source, Header& header) {
    std::string_view line;
    if (!source.NextLine(line)) {
        if (source.Available() == 0) return "the file is empty";
        if (std::string_view(source.Cursor(), std::min<std::size_t>(source.Available(), 3)) != "ply")
            return "not a PLY file: it does not begin with 'ply'";
        return MissingLine(source, "header line 1");
    }
    std::string_view first;
    if (!Words(TextOf(line)).Next(first) || first != "ply") return "not a PLY file: it does not begin with 'ply'";
    int lineNumber = 1;
    for (bool done = false; !done;) {
        ++lineNumber;
        if (!source.NextLine(line)) {
            if (source.Available() == 0) return "the header ends without 'end_header'";
            return MissingLine(source, "header line " + std::to_string(lineNumber));
        }
        Problem problem = ParseHeaderLine(line, lineNumber, header, done);
        if (!problem.empty()) return problem;
    }
    if (header.format == Format::Unknown) return "the header has no 'format' line";
    if (header.elements.empty()) return "the header declares no element";
    return {};
}

Problem ShapeProblem(const Element& element, const char* name, bool isList) {
    const int index = FindProperty(element, name);
    if (index < 0 || element.properties[index].isList == isList) return {};
    return element.name + " property '" + name + (isList ? "' is not a list" : "' is a list");
}

// What the reader needs of the header before it reads any data.
Problem HeaderProblem(const Header& header) {
    // VTK frees the property table of every element, one it never allocated
    // for an element without properties.
    for (const Element& element : header.elements) {
        if (element.properties.empty()) return "element '" + element.name + "' has no properties";
    }
    const Element* vertex = FindElement(header, "vertex");
    if (vertex == nullptr) return "the header declares no vertex element";
    const Element* face = FindElement(header, "face");
    // Only these two are read; the reader never looks at the counts and types
    // of other elements.
    for (const Element* read : {vertex, face}) {
        if (read == nullptr) continue;
        if (read->count < 0)
            return "the " + read->name + " count is not a number from 0 to " +
                   CountText(std::uint64_t{std::numeric_limits<int>::max()});
        for (const Property& property : read->properties) {
            if (property.type == kNoType || (property.isList && property.countType == kNoType))
                return read->name + " property '" + property.name + "' has an unknown type";
        }
    }
    for (const char* name : {"x", "y", "z"}) {
        if (FindProperty(*vertex, name) < 0) return std::string("the vertices have no '") + name + "' property";
    }
    for (const char* name : {"x", "y", "z", "u", "v", "texture_u", "texture_v", "nx", "ny", "nz", "red",
                             "green", "blue", "diffuse_red", "diffuse_green", "diffuse_blue", "alpha"}) {
        Problem problem = ShapeProblem(*vertex, name, false);
        if (!problem.empty()) return problem;
    }
    if (face != nullptr) {
        // Without its index list the reader uses a face record it never filled.
        if (face->count > 0 && FindProperty(*face, "vertex_indices") < 0)
            return "the faces have no 'vertex_indices' list";
        for (const auto& [name, isList] : {std::pair{"vertex_indices", true}, {"texcoord", true},
                                           {"intensity", false}, {"red", false}, {"green", false},
                                           {"blue", false}, {"alpha", false}}) {
            Problem problem = ShapeProblem(*face, name, isList);
            if (!problem.empty()) return problem;
        }
    }
    // In ASCII files VTK sizes every list by an item type it sets only for the
    // lists it stores: a face's vertex_indices, and its texcoord when the
    // vertices carry no texture coordinates.
    if (header.format == Format::Ascii) {
        const auto has = [&](const char* name) { return FindProperty(*vertex, name) >= 0; };
        const bool vertexTexture = (has("u") && has("v")) || (has("texture_u") && has("texture_v"));
        for (const Element* read : {vertex, face}) {
            if (read == nullptr) continue;
            for (std::size_t i = 0; i < read->properties.size(); ++i) {
                const int index = static_cast<int>(i);
                const bool stored =
                    read == face && (index == FindProperty(*face, "vertex_indices") ||
                                     (index == FindProperty(*face, "texcoord") && !vertexTexture));
                if (read->properties[i].isList && !stored)
                    return read->name + " property '" + read->properties[i].name +
                           "' is a list, which an ASCII file may not hold there";
            }
        }
    }
    return {};
}

// One element's data as the reader takes it. indexList is the property whose
// items must name one of pointCount points, or -1.
class ElementWalk {
public:
    // `fill`, when given, takes the element's points (`vertices`) or its faces.
    ElementWalk(const Element& element, int indexList, long long pointCount, Fill* fill, bool vertices)
        : element_(element), indexList_(indexList), pointCount_(pointCount), fill_(fill), vertices_(vertices) {}

    Problem Binary(ByteSource& source, bool bigEndian) const {
        std::uint64_t fixedSize = 0;
        bool hasList = false;
        for (const Property& property : element_.properties) {
            hasList = hasList || property.isList;
            fixedSize += kTypeSizes[property.type];
        }
        if (fill_ != nullptr && vertices_) return FixedPoints(source, bigEndian, fixedSize);
        if (!hasList) {
            const std::uint64_t whole = fixedSize * static_cast<std::uint64_t>(element_.count);
            const std::uint64_t held = source.SkipHeld(whole);
            if (held == whole) return {};
            return "the data ends inside " + Item(static_cast<int>(held / fixedSize));
        }

        if (fill_ != nullptr && indexList_ >= 0) {  // never true of the vertices
            // Triangles, as far as the file's bytes could hold them.
            const std::uint64_t count = static_cast<std::uint64_t>(element_.count);
            const std::size_t itemSize = kTypeSizes[element_.properties[indexList_].type];
            if (count * (1 + 3 * itemSize) <= fill_->fileBytes) {
                fill_->offsets.Reserve(static_cast<std::size_t>(count) + 1);
                fill_->connectivity.Reserve(3 * static_cast<std::size_t>(count));
            }
        }
        int n = 0;
        if (IsShortIndexList()) {
            n = ShortIndexLists(source, bigEndian);
            if (n < 0) return Describe(source, bigEndian, -n - 1);
        }
        for (; n < element_.count; ++n) {
            Problem problem = OneRecord(source, bigEndian, n);
            if (!problem.empty()) return problem;
        }
        return {};
    }

    Problem Ascii(ByteSource& source) const {
        std::string text;  // one buffer for every line
        for (int n = 0; n < element_.count; ++n) {
            std::string_view line;
            if (!source.NextLine(line)) return MissingLine(source, "the line of " + Item(n));
            // VTK would rewrite the line's words; no number reads so.
            if (TextOf(line).find("vertex_index") != std::string_view::npos)
                return "the line of " + Item(n) + " holds the word 'vertex_index'";
            if (!VtkLineText(line, text)) return "the line of " + Item(n) + " is too long for VTK's reader to read it whole";
            Words words(text);
            std::string_view word;
            for (std::size_t p = 0; p < element_.properties.size(); ++p) {
                const Property& property = element_.properties[p];
                if (!words.Next(word)) return Item(n) + " lacks its '" + property.name + "'";
                if (!property.isList) continue;
                int items;
                if (!AsciiInt(word, property.countType, items))
                    return Item(n) + " has a '" + property.name + "' count that is not a whole number";
                if (items < 0) return Item(n) + " has a '" + property.name + "' count of " + std::to_string(items);
                for (int i = 0; i < items; ++i) {
                    if (!words.Next(word)) return Item(n) + " lacks items of its '" + property.name + "'";
                    if (static_cast<int>(p) != indexList_) continue;
                    int index;
                    if (!AsciiInt(word, property.type, index))
                        return Item(n) + " has a vertex index that is not a whole number";
                    if (!NamesPoint(index)) return Names(n, index);
                }
            }
        }
        return {};
    }

private:
    std::string Item(int n) const {
        return element_.name + " " + CountText(std::uint64_t(n)) + " of " + CountText(std::uint64_t(element_.count));
    }
    Problem Names(int n, int index) const {
        return element_.name + " " + CountText(std::uint64_t(n)) + " names vertex " +
               CountText(std::int64_t{index}) + " of " + CountText(std::int64_t{pointCount_});
    }

    bool NamesPoint(int index) const { return index >= 0 && index < pointCount_; }

    // One record of an element with lists, checked item by item.
    Problem OneRecord(ByteSource& source, bool bigEndian, int n) const {
        for (std::size_t p = 0; p < element_.properties.size(); ++p) {
            const Property& property = element_.properties[p];
            const std::size_t itemSize = kTypeSizes[property.type];
            if (!property.isList) {
                if (!source.Skip(itemSize)) return "the data ends inside " + Item(n);
                continue;
            }
            int items;
            if (!source.Have(kTypeSizes[property.countType])) return "the data ends inside " + Item(n);
            if (!BinaryInt(source.Cursor(), property.countType, bigEndian, items))
                return Item(n) + " has a '" + property.name + "' count that is not a number";
            if (items < 0) return Item(n) + " has a '" + property.name + "' count of " + std::to_string(items);
            const std::size_t corners = std::min<std::size_t>(
                BinaryUnsigned(source.Cursor(), property.countType, bigEndian) & 0xFFu, static_cast<std::size_t>(items));
            source.Advance(kTypeSizes[property.countType]);
            if (static_cast<int>(p) != indexList_) {
                if (!source.Skip(itemSize * static_cast<std::uint64_t>(items)))
                    return "the data ends inside " + Item(n);
                continue;
            }
            // In batches that fit the buffer, so that each batch is one contiguous run.
            for (std::size_t left = static_cast<std::size_t>(items); left > 0;) {
                const std::size_t batch = std::min(left, kChunkBytes / itemSize);
                if (!source.Have(batch * itemSize)) return "the data ends inside " + Item(n);
                Problem problem = IndexProblem(source.Cursor(), batch, property.type, bigEndian, n);
                if (!problem.empty()) return problem;
                const std::size_t stored = static_cast<std::size_t>(items) - left;
                if (fill_ != nullptr && stored < corners)
                    StoreFace(source.Cursor(), std::min(batch, corners - stored), property.type, bigEndian);
                source.Advance(batch * itemSize);
                left -= batch;
            }
        }
        if (fill_ != nullptr && indexList_ >= 0) EndFace();
        return {};
    }

    // The usual face record: only the index list, a one-byte count and 4-byte
    // integer indices.
    bool IsShortIndexList() const {
        if (element_.properties.size() != 1 || indexList_ != 0) return false;
        const Property& list = element_.properties[0];
        return kTypeSizes[list.countType] == 1 && kTypeSizes[list.type] == 4 && list.type != kFloat &&
               list.type != kFloat32;
    }

    // The records of an IsShortIndexList element read straight from the
    // buffer while the longest possible record fits in it, with the checks of
    // the general walk; the number of records read, or -1 - n when record n
    // fails, with the source at its start.
    int ShortIndexLists(ByteSource& source, bool bigEndian) const {
        constexpr std::size_t kLongestRecord = 1 + 255 * 4;
        const Property& list = element_.properties[0];
        int n = 0;
        while (n < element_.count && source.Have(kLongestRecord)) {
            const char* const start = source.Cursor();
            const char* const last = start + (source.Available() - kLongestRecord);
            const char* record = start;
            for (; n < element_.count && record <= last; ++n) {
                int items;
                if (!BinaryInt(record, list.countType, bigEndian, items) || items < 0 ||
                    !IndicesNamePoints(record + 1, static_cast<std::size_t>(items), list.type, bigEndian)) {
                    source.Advance(static_cast<std::size_t>(record - start));
                    return -1 - n;
                }
                if (fill_ != nullptr) {
                    StoreFace(record + 1, static_cast<std::size_t>(items), list.type, bigEndian);
                    EndFace();
                }
                record += 1 + 4 * static_cast<std::size_t>(items);
            }
            source.Advance(static_cast<std::size_t>(record - start));
        }
        return n;
    }

    // The reason record n, at the source's cursor, failed the quick walk.
    Problem Describe(ByteSource& source, bool bigEndian, int n) const { return OneRecord(source, bigEndian, n); }

    bool IndicesNamePoints(const char* items, std::size_t count, int type, bool bigEndian) const {
        const std::size_t size = kTypeSizes[type];
        if (size == 4 && type != kFloat && type != kFloat32) {  // the usual int indices, decoded inline
            for (std::size_t i = 0; i < count; ++i) {
                if (!NamesPoint(static_cast<std::int32_t>(Load<std::uint32_t>(items + 4 * i, bigEndian))))
                    return false;
            }
            return true;
        }
        for (std::size_t i = 0; i < count; ++i) {
            int index;
            if (!BinaryInt(items + size * i, type, bigEndian, index) || !NamesPoint(index)) return false;
        }
        return true;
    }

    Problem IndexProblem(const char* items, std::size_t count, int type, bool bigEndian, int n) const {
        if (IndicesNamePoints(items, count, type, bigEndian)) return {};
        const std::size_t size = kTypeSizes[type];
        for (std::size_t i = 0; i < count; ++i) {
            int index;
            if (!BinaryInt(items + size * i, type, bigEndian, index))
                return Item(n) + " has a vertex index that is not a number";
            if (!NamesPoint(index)) return Names(n, index);
        }
        return {};
    }

    // The points of a vertex element without lists, stored as they are checked.
    Problem FixedPoints(ByteSource& source, bool bigEndian, std::size_t recordSize) const {
        const std::uint64_t count = static_cast<std::uint64_t>(element_.count);
        if (count * recordSize <= fill_->fileBytes) {
            for (VertexArray& array : fill_->vertex) {
                const std::size_t values = array.properties.size() * static_cast<std::size_t>(count);
                if (array.bytes) array.values.Reserve(values);
                else array.floats.Reserve(values);
            }
        }
        const std::size_t perBatch = kChunkBytes / recordSize;
        for (int n = 0; n < element_.count;) {
            const std::size_t batch = std::min<std::size_t>(perBatch, static_cast<std::size_t>(element_.count - n));
            if (!source.Have(batch * recordSize))
                return "the data ends inside " + Item(n + static_cast<int>(source.Available() / recordSize));
            // Out of memory, the check goes on without storing: the file is
            // refused or passed on as it would be without a fill.
            for (VertexArray& array : fill_->vertex) {
                if (fill_->outOfMemory || array.properties.empty()) continue;
                if (!StoreVertices(array, source.Cursor(), batch, recordSize, bigEndian)) fill_->outOfMemory = true;
            }
            source.Advance(batch * recordSize);
            n += static_cast<int>(batch);
        }
        return {};
    }

    // One array's components of `count` fixed-size vertex records.
    bool StoreVertices(VertexArray& array, const char* records, std::size_t count, std::size_t recordSize,
                       bool bigEndian) const {
        const std::size_t components = array.properties.size();
        std::size_t at[4];
        int type[4];
        for (std::size_t c = 0; c < components; ++c) {
            at[c] = 0;
            for (int p = 0; p < array.properties[c]; ++p) at[c] += kTypeSizes[element_.properties[p].type];
            type[c] = element_.properties[array.properties[c]].type;
        }
        if (array.bytes) {
            unsigned char* out = array.values.Extend(components * count);
            if (out == nullptr) return false;
            for (std::size_t i = 0; i < count; ++i, records += recordSize) {
                for (std::size_t c = 0; c < components; ++c)
                    *out++ = static_cast<unsigned char>(BinaryUnsigned(records + at[c], type[c], bigEndian));
            }
            return true;
        }
        float* out = array.floats.Extend(components * count);
        if (out == nullptr) return false;
        if (std::all_of(type, type + components, [](int t) { return t == kFloat || t == kFloat32; })) {
            for (std::size_t i = 0; i < count; ++i, records += recordSize) {
                for (std::size_t c = 0; c < components; ++c) *out++ = BinaryFloat(records + at[c], bigEndian);
            }
            return true;
        }
        for (std::size_t i = 0; i < count; ++i, records += recordSize) {
            for (std::size_t c = 0; c < components; ++c) *out++ = BinaryCoordinate(records + at[c], type[c], bigEndian);
        }
        return true;
    }

    // A face's corners as the reader stores them: the first of its items,
    // as many as the low byte of the count says.
    void StoreFace(const char* items, std::size_t corners, int type, bool bigEndian) const {
        if (corners == 0) return;  // nothing to make room for
        const std::size_t size = kTypeSizes[type];
        vtkTypeInt64* out = fill_->connectivity.Extend(corners);
        if (out == nullptr) {
            fill_->outOfMemory = true;
            return;
        }
        if (size == 4 && type != kFloat && type != kFloat32) {  // the usual int indices, decoded inline
            for (std::size_t i = 0; i < corners; ++i)
                out[i] = static_cast<std::int32_t>(Load<std::uint32_t>(items + 4 * i, bigEndian));
            return;
        }
        for (std::size_t i = 0; i < corners; ++i) {
            int index = 0;
            BinaryInt(items + size * i, type, bigEndian, index);
            out[i] = index;
        }
    }
    void EndFace() const { fill_->offsets.Push(static_cast<vtkTypeInt64>(fill_->connectivity.Size())); }

    const Element& element_;
    int indexList_;
    long long pointCount_;
    Fill* fill_;
    bool vertices_;
};

// Whether the check can fill the reader's mesh of this file as it goes, and
// the vertex arrays it then fills: a binary file with one vertex element
// (without lists) ahead of at most one face element, whose faces carry none
// of the attributes the reader keeps for them (intensity, colours, texture
// coordinates of their own), and whose colours, if any, are integers.
bool PlanFill(const Header& header, Fill& fill) {
    if (header.format == Format::Ascii) return false;
    int vertices = 0, faces = 0;
    for (const Element& element : header.elements) {
        if (element.name == "vertex") ++vertices;
        if (element.name == "face" && (++faces, vertices == 0)) return false;
    }
    if (vertices != 1 || faces > 1) return false;
    const Element& vertex = *FindElement(header, "vertex");
    std::size_t recordSize = 0;
    for (const Property& property : vertex.properties) {
        if (property.isList) return false;
        recordSize += kTypeSizes[property.type];
    }
    if (recordSize > kChunkBytes) return false;
    // The first of each spelling that is complete, as the reader picks them.
    const auto channels = [&](std::initializer_list<std::initializer_list<const char*>> spellings) {
        for (const auto& names : spellings) {
            std::vector<int> found;
            for (const char* name : names) {
                const int index = FindProperty(vertex, name);
                if (index < 0) break;
                found.push_back(index);
            }
            if (found.size() == names.size()) return found;
        }
        return std::vector<int>();
    };
    fill.vertex[0].properties = channels({{"x", "y", "z"}});
    fill.vertex[1].properties = channels({{"red", "green", "blue"}, {"diffuse_red", "diffuse_green", "diffuse_blue"}});
    fill.vertex[1].bytes = true;
    if (!fill.vertex[1].properties.empty() && FindProperty(vertex, "alpha") >= 0)
        fill.vertex[1].properties.push_back(FindProperty(vertex, "alpha"));
    fill.vertex[2].properties = channels({{"nx", "ny", "nz"}});
    fill.vertex[3].properties = channels({{"u", "v"}, {"texture_u", "texture_v"}});
    for (int index : fill.vertex[1].properties) {
        // A float colour converts to a byte through a cast that is undefined for NaN.
        const int type = vertex.properties[index].type;
        if (type == kFloat || type == kFloat32 || type == kDouble || type == kFloat64) return false;
    }
    if (const Element* face = FindElement(header, "face")) {
        const auto has = [&](const char* name) { return FindProperty(*face, name) >= 0; };
        if (has("intensity") || (has("red") && has("green") && has("blue")) ||
            (has("texcoord") && fill.vertex[3].properties.empty())) {
            return false;
        }
    }
    return true;
}

Problem BodyProblem(ByteSource& source, const Header& header, Fill* fill) {
    const Element* vertex = FindElement(header, "vertex");
    const Element* face = FindElement(header, "face");
    long long pointCount = 0;  // points the reader holds when it reaches a face element
    for (const Element& element : header.elements) {
        const Element* read = element.name == "vertex" ? vertex : element.name == "face" ? face : nullptr;
        if (read == nullptr) continue;
        const int indexList = read == face ? FindProperty(*face, "vertex_indices") : -1;
        Fill* const storing = fill != nullptr && !fill->outOfMemory ? fill : nullptr;
        const ElementWalk walk(*read, indexList, pointCount, storing, read == vertex);
        Problem problem = header.format == Format::Ascii
                              ? walk.Ascii(source)
                              : walk.Binary(source, header.format == Format::BigEndian);
        if (!problem.empty()) return problem;
        if (read == vertex) pointCount = vertex->count;
    }
    return {};
}

}  // namespace

std::string PlyFileProblem(std::string_view bytes, PlyMesh* mesh) {
    if (mesh != nullptr) *mesh = PlyMesh();
    ByteSource source(bytes);
    Header header;
    Problem problem = ReadHeader(source, header);
    if (problem.empty()) problem = HeaderProblem(header);
    std::unique_ptr<Fill> fill;
    if (problem.empty() && mesh != nullptr) {
        fill = std::make_unique<Fill>();
        fill->fileBytes = bytes.size();
        if (PlanFill(header, *fill))
            fill->offsets.Push(0);
        else
            fill.reset();
    }
    if (problem.empty()) problem = BodyProblem(source, header, fill.get());
    if (!problem.empty() || fill == nullptr || fill->outOfMemory || fill->offsets.Failed()) return problem;

    VertexArray* arrays = fill->vertex;
    mesh->points = arrays[0].floats.Release<vtkFloatArray>(3);
    const auto named = [](auto array, const char* name) {
        array->SetName(name);
        return array;
    };
    const auto components = [](const VertexArray& array) { return static_cast<int>(array.properties.size()); };
    if (components(arrays[1]) > 0)
        mesh->colours = named(arrays[1].values.Release<vtkUnsignedCharArray>(components(arrays[1])),
                              components(arrays[1]) == 4 ? "RGBA" : "RGB");
    if (components(arrays[2]) > 0) mesh->normals = named(arrays[2].floats.Release<vtkFloatArray>(3), "Normals");
    if (components(arrays[3]) > 0)
        mesh->textureCoordinates = named(arrays[3].floats.Release<vtkFloatArray>(2), "TCoords");
    if (FindElement(header, "face") != nullptr) {
        mesh->polys = vtkSmartPointer<vtkCellArray>::New();
        mesh->polys->SetData(fill->offsets.Release<vtkTypeInt64Array>(1),
                             fill->connectivity.Release<vtkTypeInt64Array>(1));
    }
    return problem;
}

std::string PlyFileProblem(const std::string& utf8Path) {
    platform::OpenedFile file = platform::OpenedFile::Open(utf8Path);
    platform::FileBytes bytes;
    if (!file.IsOpen()) return "it cannot be opened";
    if (!ReadAllBytes(file, bytes)) throw std::bad_alloc();
    return PlyFileProblem(bytes.View(), nullptr);
}

bool PlyFileIsSafe(const std::string& utf8Path) { return PlyFileProblem(utf8Path).empty(); }

}  // namespace meshmark
