// A PLY file's header as VTK 9.1's PLY code (vtkPLY::ply_read) reads it: the
// format, the elements in order with their counts and typed properties, and
// where the body begins. Every reader of PLY files in the project takes the
// header from here: the library's reader and its check, embed's record
// scanner, the conversion report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace meshmark::ply {

enum class Format { Ascii, BigEndian, LittleEndian };

// Codes in the order of VTK's type table; kNoType is a name it does not know.
enum Type : int {
    kNoType, kChar, kShort, kInt, kInt8, kInt16, kInt32, kUChar, kUShort, kUInt,
    kUInt8, kUInt16, kUInt32, kFloat, kFloat32, kDouble, kFloat64, kTypeCount
};

std::size_t TypeSize(int type);  // bytes of a binary item; 0 for kNoType
bool IsFloatType(int type);
bool IsSignedType(int type);  // the float types count as signed

struct Property {
    std::string name;
    int type = kNoType;       // a scalar's type, or a list's item type
    int countType = kNoType;  // a list's count type
    bool isList = false;
};

struct Element {
    std::string name;
    int count = 0;  // the count word as atoi reads it
    std::vector<Property> properties;

    // The first property of that name, as VTK looks properties up; -1 if none.
    int Find(std::string_view propertyName) const;

    std::unordered_map<std::string, int> firstOfName;  // filled by ParseHeader
};

struct Header {
    Format format = Format::Ascii;
    std::vector<Element> elements;
    std::size_t commentLines = 0;  // "comment" and "obj_info" lines
    std::size_t bodyOffset = 0;    // the byte after the line that ends the header
    std::string problem;           // why VTK's code cannot take the header as meant; empty if it can

    // The first element of that name, as VTK looks elements up; null if none.
    const Element* Find(std::string_view elementName) const;
};

// The header at the start of `bytes`. VTK's rules, which the body's text
// lines follow as well (SplitDataLine):
// - A line is read into a 4096-byte buffer: a longer one fails the stream,
//   and the last byte of one of 4095 bytes is overwritten with a space.
// - The first "vertex_index" of a line is rewritten to "vertex_indices",
//   which cuts off the rest of the line.
// - A NUL byte ends the line's text; words are split at spaces, tabs and
//   carriage returns.
// - A line without words ends the header, as "end_header" does.
// - A word a keyword needs but its line lacks is read from the word list of
//   the lines before, which points into the buffer as those lines left it;
//   where no line has set that word yet, VTK reads memory it never set.
Header ParseHeader(std::string_view bytes);

// The longest line VTK's reader takes whole.
constexpr std::size_t kMaxLineBytes = 4095;

enum class LineWords {
    AsWritten,  // the words are the line's own bytes
    Rewritten,  // renamed or cut: the words lie in the storage given
    Overflow,   // the renaming would write past VTK's buffer
};

// One text line of the body (without its '\n', at most kMaxLineBytes long)
// split into words as VTK's reader splits it.
LineWords SplitDataLine(std::string_view line, std::string& storage, std::vector<std::string_view>& words);

// The first of those words (empty if none), for a look at a line that needs
// no more of it; `storage` and `words` as SplitDataLine takes them, which it
// calls where a line is not of the usual kind. Where SplitDataLine gives
// Overflow, the word is unspecified.
std::string_view FirstDataWord(std::string_view line, std::string& storage, std::vector<std::string_view>& words);

}  // namespace meshmark::ply
