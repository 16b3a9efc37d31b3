// The STL format as VTK's STL reader reads it, written once for the
// project's readers, the guard in front of VTK's reader and the embedder's
// record scanner.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/float_through_double.h"

namespace meshmark {

// Binary STL: 80 bytes of header, a little-endian 32-bit count of triangles,
// then one 50-byte record a triangle: its normal and its three corners, three
// little-endian floats each, and two attribute bytes. The reader takes every
// whole record to the end of the file, whatever the count says.
constexpr std::size_t kStlHeaderBytes = 84;
constexpr std::size_t kStlCountOffset = 80;
constexpr std::size_t kStlRecordBytes = 50;
constexpr std::size_t kStlCornersOffset = 12;  // in a record, after the normal
constexpr std::size_t kStlCornerBytes = 12;

// The bytes at a file's start that decide between ASCII and binary.
constexpr std::size_t kStlDecidingBytes = 256;

// Whether VTK's reader reads a file that begins with `leading` as ASCII STL:
// it asks vtksys's DetectFileType, which calls a file text when less than 5%
// of its first 256 bytes lie outside printable ASCII, tab, CR and LF. A file
// is binary whatever its header says otherwise, even one beginning with
// "solid"; an empty file is binary. Bytes after the first 256 are not looked at.
bool StlIsAscii(std::string_view leading);

// The count of a binary header (kStlHeaderBytes bytes).
std::uint32_t StlHeaderCount(const unsigned char* header);

// The whole records in a binary file of `fileBytes` bytes.
std::uint64_t StlWholeRecords(std::uint64_t fileBytes);

// The coordinate whose little-endian float starts at `bytes`, as the reader
// stores it (through a double: a signalling NaN comes out quiet).
inline float StlCoordinate(const unsigned char* bytes) {
    return FloatOfBitsThroughDouble(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                    std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

// ASCII STL is read line by line with fgets into a buffer of this size: a
// longer line arrives as several, of at most 254 characters each.
constexpr int kStlLineBufferSize = 255;

// The first word of a line, as the reader's state machine compares it.
enum class StlKeyword { Blank, Solid, Color, Facet, Outer, Vertex, EndLoop, EndFacet, EndSolid, Other };

struct StlLine {
    StlKeyword keyword = StlKeyword::Blank;  // Blank: white space only
    std::string_view word;                   // the first word as written
    const char* arguments = nullptr;         // past the white space after it
};

// The ASCII reader's reading of text: isspace and tolower of the process's
// locale as it calls them, on a char (negative above 0x7F where char is
// signed), each asked once for each character and remembered, and its
// conversion of coordinates, for the decimal point and rounding mode as they
// are when the rules are made. One set of rules serves one reading.
class StlTextRules {
public:
    StlTextRules();

    bool IsSpace(char c) const {
        signed char& known = space_[static_cast<unsigned char>(c)];
        if (known < 0) known = std::isspace(c) != 0;
        return known != 0;
    }
    char Lower(char c) const {
        short& known = lower_[static_cast<unsigned char>(c)];
        if (known < 0) known = static_cast<unsigned char>(std::tolower(c));
        return static_cast<char>(known);
    }

    // The line [begin, end): its first word, lower-cased as the reader
    // compares it, and where its arguments start.
    StlLine Line(const char* begin, const char* end) const;

    // A word as the reader shows it in its messages, lower-cased.
    std::string Lowered(std::string_view word) const;

    // The coordinates of a vertex line's arguments [text, end), where *end
    // is a NUL: three numbers, each converted as the reader converts them
    // (strtod from where the last one ended, then to float). False when one
    // of them is missing.
    bool Vertex(const char* text, const char* end, float xyz[3]) const;

private:
    // strtod(p) on the text up to `end`: the value and where it stops (p
    // itself when no number starts there).
    const char* Number(const char* p, const char* end, double& value) const;

    mutable signed char space_[256];  // -1 until asked
    mutable short lower_[256];        // -1 until asked
    bool numbersDecidedHere_;         // a '.' decimal point and rounding to nearest
};

}  // namespace meshmark
