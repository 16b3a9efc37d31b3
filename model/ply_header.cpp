/*
 * Parses a PLY header and splits body lines by replaying what VTK's line buffer does to them.
 * ParseHeader cuts the bytes into lines with NextLine, HeaderLines turns each into words, and
 * ParseLine files the words into the Header, giving each property to the latest element. One
 * HeaderLines object has to serve the whole header, since a short line can read words left by
 * earlier ones. SplitDataLine keeps no such memory: it works on views and copies to the caller's
 * storage only when a line's bytes change. Header problems travel back as strings, empty meaning
 * success.
 */
#include "model/ply_header.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "model/count_text.h"

namespace meshmark::ply {
namespace {

// This table and kTypeSizes are indexed by Type code, so their order must follow the enum; kNoType
// has an empty name and size 0.
constexpr const char* kTypeNames[kTypeCount] = {"",       "char",  "short",   "int",    "int8",   "int16",
                                                "int32",  "uchar", "ushort",  "uint",   "uint8",  "uint16",
                                                "uint32", "float", "float32", "double", "float64"};
constexpr std::size_t kTypeSizes[kTypeCount] = {0, 1, 2, 4, 1, 2, 4, 1, 2, 4, 1, 2, 4, 4, 4, 8, 8};

constexpr std::size_t kBufferBytes = kMaxLineBytes + 1;
constexpr std::string_view kRenamed = "vertex_index";
constexpr std::string_view kRenaming = "vertex_indices";

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The search starts at kChar so that the empty name of kNoType is no candidate. The match is
// exact: "Float" gives kNoType.
int TypeOfName(const char* name) {
    for (int type = kChar; type < kTypeCount; ++type) {
        if (std::strcmp(name, kTypeNames[type]) == 0) return type;
    }
    return kNoType;
}

// VTK's line buffer and word list as its header parser leaves them from one
// line to the next. Words a line lacks are read from the list's older entries,
// which still point into the buffer: a faithful copy of both gives the same
// words. The list grows as a std::vector does (doubling from one), and entries
// no line has set yet are memory VTK never set.
class HeaderLines {
public:
    HeaderLines() : buffer_(kBufferBytes, '\0') {}

    // Reads the next line as vtkPLY's get_words does. False where VTK would
    // write past its buffer.
    bool Take(std::string_view line) {
        // The line must be at most kMaxLineBytes long, which NextLine ensures. Only the front of
        // the buffer is overwritten: bytes past the new NUL stay from earlier lines, and older
        // word offsets may still lead there.
        std::copy(line.begin(), line.end(), buffer_.begin());
        buffer_[line.size()] = '\0';
        const std::size_t text = std::strlen(buffer_.data());
        const std::size_t rename = std::string_view(buffer_.data(), text).find(kRenamed);
        if (rename != std::string_view::npos) {
            // The 12-byte name grows to 14 bytes plus a NUL, so the last start that fits is 4096 -
            // 15 = 4081.
            if (rename + kRenaming.size() + 1 > kBufferBytes) return false;
            std::copy(kRenaming.begin(), kRenaming.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(rename));
            buffer_[rename + kRenaming.size()] = '\0';
        }
        // Only a text of 4094 or 4095 bytes is touched by this. At 4095 the last byte is lost to
        // the space; at 4094 the space replaces the NUL and merely ends the last word.
        buffer_[kBufferBytes - 2] = ' ';
        buffer_[kBufferBytes - 1] = '\0';
        // The copy VTK keeps for comments ends at the first carriage return.
        carriageReturn_ = std::strlen(buffer_.data());
        for (std::size_t i = 0; buffer_[i] != '\0'; ++i) {
            if (buffer_[i] == '\r') carriageReturn_ = std::min(carriageReturn_, i);
            if (IsSeparator(buffer_[i])) buffer_[i] = ' ';
        }
        count_ = 0;
        for (std::size_t i = 0; buffer_[i] != '\0';) {
            while (buffer_[i] == ' ') ++i;
            if (buffer_[i] == '\0') break;
            // New entries start as kUnset, and a line with fewer words leaves the later entries
            // alone. Three words grow an empty list to 1, 2, then 4 entries, so the fourth exists
            // but Word(3) is still null.
            if (count_ == slots_.size()) slots_.resize(std::max<std::size_t>(1, 2 * slots_.size()), kUnset);
            slots_[count_++] = static_cast<int>(i);
            while (buffer_[i] != ' ' && buffer_[i] != '\0') ++i;
            if (buffer_[i] == '\0') break;
            buffer_[i++] = '\0';
        }
        return true;
    }

    std::size_t Count() const { return count_; }
    // Word i as VTK reads it, from this line or an older one; null where VTK
    // reads memory it never set.
    const char* Word(std::size_t i) const {
        // After "format ascii 1.0" the third entry is offset 13. If "element vertex" comes next,
        // it sets only offsets 0 and 8, so Word(2) still points at 13, now the final "x" of
        // "vertex", and the element's count becomes atoi("x") = 0.
        if (i >= slots_.size() || slots_[i] == kUnset) return nullptr;
        return buffer_.data() + slots_[i];
    }
    // The whole text's length when it has no carriage return. "comment\rhi" gives 7, but
    // "\rcomment hi" gives 0 although its first word is still "comment".
    std::size_t CommentTextLength() const { return carriageReturn_; }

private:
    static constexpr int kUnset = -1;
    std::vector<char> buffer_;
    std::vector<int> slots_;
    std::size_t count_ = 0;
    std::size_t carriageReturn_ = 0;
};

// The line at `at` without its '\n', as std::istream::getline takes it into
// VTK's buffer; empty problem when it does.
std::string NextLine(std::string_view bytes, std::size_t& at, std::string_view& line, const std::string& what) {
    // The window is one byte longer than the longest line, so that the '\n' after exactly 4095
    // bytes is still found. Without one, more than 4095 bytes left means a line too long; fewer or
    // just as many mean the file ended first.
    const std::size_t span = std::min(bytes.size() - at, kMaxLineBytes + 1);
    const void* newline = std::memchr(bytes.data() + at, '\n', span);
    if (newline == nullptr) {
        if (bytes.size() - at > kMaxLineBytes)
            return what + " is longer than " + CountText(std::uint64_t{kMaxLineBytes}) + " bytes";
        return "the file ends before the end of " + what;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(newline) - (bytes.data() + at));
    line = bytes.substr(at, length);
    at += length + 1;
    return {};
}

// The line must have at least one word, as Word(0) is compared unchecked; ParseHeader stops at a
// line without words before calling this. A keyword not listed here is passed over without a
// problem.
std::string ParseLine(const HeaderLines& lines, int lineNumber, Header& header, bool& formatSeen, bool& done) {
    const auto keyword = [&](const char* word) { return std::strcmp(lines.Word(0), word) == 0; };
    const std::string where = "header line " + std::to_string(lineNumber) + ": ";
    if (keyword("format")) {
        if (lines.Count() != 3) return where + "'format' needs a format and a version and nothing more";
        const std::string name = lines.Word(1);
        if (name == "ascii")
            header.format = Format::Ascii;
        else if (name == "binary_big_endian")
            header.format = Format::BigEndian;
        else if (name == "binary_little_endian")
            header.format = Format::LittleEndian;
        else
            return where + "unknown format '" + name + "'";
        formatSeen = true;
    } else if (keyword("element")) {
        if (lines.Word(1) == nullptr || lines.Word(2) == nullptr) return where + "an element needs a name and a count";
        Element element;
        element.name = lines.Word(1);
        // A count that is no number becomes 0 and "12abc" becomes 12. A negative one is kept;
        // PlanPlyLayout refuses it for the vertex and face elements it reads.
        element.count = std::atoi(lines.Word(2));
        header.elements.push_back(std::move(element));
    } else if (keyword("property")) {
        if (header.elements.empty()) return where + "a property comes before any element";
        if (lines.Word(1) == nullptr) return where + "a property needs a type and a name";
        Property property;
        property.isList = std::strcmp(lines.Word(1), "list") == 0;
        if (property.isList) {
            if (lines.Word(2) == nullptr || lines.Word(3) == nullptr || lines.Word(4) == nullptr)
                return where + "a list property needs a count type, an item type and a name";
            // An unknown type name is no problem yet: it is stored as kNoType, and PlanPlyLayout
            // decides whether the element matters.
            property.countType = TypeOfName(lines.Word(2));
            property.type = TypeOfName(lines.Word(3));
            property.name = lines.Word(4);
        } else {
            if (lines.Word(2) == nullptr) return where + "a property needs a type and a name";
            property.type = TypeOfName(lines.Word(1));
            property.name = lines.Word(2);
        }
        header.elements.back().properties.push_back(std::move(property));
    } else if (keyword("comment") || keyword("obj_info")) {
        // VTK takes the comment's text from byte 7 (8) of its copy of the line.
        if (lines.CommentTextLength() < (keyword("comment") ? 7u : 8u))
            return where + "a carriage return ahead of the keyword leaves VTK reading memory it never set";
        ++header.commentLines;
    } else if (keyword("end_header")) {
        done = true;
    }
    return {};
}

}  // namespace

std::size_t TypeSize(int type) { return type > kNoType && type < kTypeCount ? kTypeSizes[type] : 0; }
// Relies on the four float codes standing together at the end of the enum.
bool IsFloatType(int type) { return type >= kFloat && type <= kFloat64; }
bool IsSignedType(int type) {
    return type == kChar || type == kShort || type == kInt || type == kInt8 || type == kInt16 || type == kInt32 ||
           IsFloatType(type);
}

// Looks only in firstOfName, so an element whose header did not parse to the end finds nothing.
int Element::Find(std::string_view propertyName) const {
    const auto found = firstOfName.find(std::string(propertyName));
    return found == firstOfName.end() ? -1 : found->second;
}

const Element* Header::Find(std::string_view elementName) const {
    for (const Element& element : elements) {
        if (element.name == elementName) return &element;
    }
    return nullptr;
}

Header ParseHeader(std::string_view bytes) {
    Header header;
    // A failed header keeps the elements parsed so far, so callers must look at `problem` before
    // using the rest.
    const auto fail = [&](std::string problem) {
        header.problem = std::move(problem);
        return header;
    };
    if (bytes.empty()) return fail("the file is empty");
    HeaderLines lines;
    std::size_t at = 0;
    std::string_view line;
    const std::string notPly = "not a PLY file: it does not begin with 'ply'";
    std::string problem = NextLine(bytes, at, line, "header line 1");
    // A file with no early line break, such as a binary one, is reported as not PLY rather than as
    // having a long first line.
    if (!problem.empty()) return fail(bytes.substr(0, 3) != "ply" ? notPly : problem);
    if (!lines.Take(line)) return fail("header line 1 is too long for VTK's reader to read it whole");
    if (lines.Count() == 0 || std::strcmp(lines.Word(0), "ply") != 0) return fail(notPly);
    bool formatSeen = false;
    for (int lineNumber = 2;; ++lineNumber) {
        if (at == bytes.size()) return fail("the header ends without 'end_header'");
        problem = NextLine(bytes, at, line, "header line " + std::to_string(lineNumber));
        if (!problem.empty()) return fail(problem);
        if (!lines.Take(line))
            return fail("header line " + std::to_string(lineNumber) + " is too long for VTK's reader to read it whole");
        if (lines.Count() == 0) break;
        bool done = false;
        problem = ParseLine(lines, lineNumber, header, formatSeen, done);
        if (!problem.empty()) return fail(problem);
        if (done) break;
    }
    // NextLine has already stepped past the '\n' of the ending line, so this is the body's first
    // byte, or the file's size when there is no body.
    header.bodyOffset = at;
    if (!formatSeen) return fail("the header has no 'format' line");
    if (header.elements.empty()) return fail("the header declares no element");
    for (Element& element : header.elements) {
        // emplace leaves an existing key alone, so with "x" at 0 and again at 3 the name keeps
        // index 0.
        for (std::size_t i = 0; i < element.properties.size(); ++i)
            element.firstOfName.emplace(element.properties[i].name, static_cast<int>(i));
    }
    return header;
}

namespace {

// The usual line, which the rules leave as it is: no NUL, no 'v', not the
// buffer's length.
bool PlainLine(std::string_view line) {
    // Looking for a 'v' is a cheap test for the renaming, which needs one. A line with some other
    // 'v' only takes the slower path and gives the same words.
    return line.size() < kMaxLineBytes && std::memchr(line.data(), '\0', line.size()) == nullptr &&
           std::memchr(line.data(), 'v', line.size()) == nullptr;
}

}  // namespace

// The words are views into `line` or `storage`, so they hold only while both stay unchanged. On
// Overflow `words` is left empty.
LineWords SplitDataLine(std::string_view line, std::string& storage, std::vector<std::string_view>& words) {
    words.clear();
    const bool plain = PlainLine(line);
    std::string_view text = plain ? line : line.substr(0, line.find('\0'));
    LineWords taken = LineWords::AsWritten;
    const std::size_t rename = plain ? std::string_view::npos : text.find(kRenamed);
    if (rename != std::string_view::npos) {
        if (rename + kRenaming.size() + 1 > kBufferBytes) return LineWords::Overflow;
        storage.assign(text.substr(0, rename));
        storage += kRenaming;
        text = storage;
        taken = LineWords::Rewritten;
    }
    // VTK's buffer turns its byte 4094 into a space.
    if (text.size() == kMaxLineBytes && !IsSeparator(text.back())) {
        // A renamed line is already in storage and may be this long too: a name starting at 4081
        // ends at 4095 bytes, and its final "s" becomes the space.
        if (taken == LineWords::AsWritten) storage.assign(text);
        storage.back() = ' ';
        text = storage;
        taken = LineWords::Rewritten;
    }
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && IsSeparator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsSeparator(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return taken;
}

std::string_view FirstDataWord(std::string_view line, std::string& storage, std::vector<std::string_view>& words) {
    // Only this path fills `words`; for a plain line both `words` and `storage` keep what they
    // held before.
    if (!PlainLine(line)) {
        SplitDataLine(line, storage, words);
        return words.empty() ? std::string_view() : words.front();
    }
    std::size_t start = 0;
    while (start < line.size() && IsSeparator(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !IsSeparator(line[end])) ++end;
    return line.substr(start, end - start);
}

}  // namespace meshmark::ply
