#include "model/stl_format.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <iterator>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "model/float_through_double.h"

namespace meshmark {

bool StlIsAscii(std::string_view leading) {
    // DetectFileType's own arithmetic, so that a share at the 5% line falls
    // on the side it falls there.
    const std::size_t length = std::min(leading.size(), kStlDecidingBytes);
    if (length == 0) return false;
    std::size_t text = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(leading[i]);
        text += (c >= 0x20 && c <= 0x7F) || c == '\n' || c == '\r' || c == '\t';
    }
    const double binaryShare = static_cast<double>(length - text) / static_cast<double>(length);
    return !(binaryShare >= 0.05);
}

std::uint32_t StlHeaderCount(const unsigned char* header) {
    const unsigned char* count = header + kStlCountOffset;
    return std::uint32_t{count[0]} | std::uint32_t{count[1]} << 8 | std::uint32_t{count[2]} << 16 |
           std::uint32_t{count[3]} << 24;
}

std::uint64_t StlWholeRecords(std::uint64_t fileBytes) {
    return fileBytes > kStlHeaderBytes ? (fileBytes - kStlHeaderBytes) / kStlRecordBytes : 0;
}

namespace {

struct KeywordName {
    StlKeyword keyword;
    std::string_view name;
};
constexpr KeywordName kKeywords[] = {
    {StlKeyword::Solid, "solid"},     {StlKeyword::Color, "color"},       {StlKeyword::Facet, "facet"},
    {StlKeyword::Outer, "outer"},     {StlKeyword::Vertex, "vertex"},     {StlKeyword::EndLoop, "endloop"},
    {StlKeyword::EndFacet, "endfacet"}, {StlKeyword::EndSolid, "endsolid"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

StlTextRules::StlTextRules()
    : numbersDecidedHere_(std::strcmp(std::localeconv()->decimal_point, ".") == 0 &&
                          std::fegetround() == FE_TONEAREST) {
    std::fill(std::begin(space_), std::end(space_), static_cast<signed char>(-1));
    std::fill(std::begin(lower_), std::end(lower_), static_cast<short>(-1));
}

StlLine StlTextRules::Line(const char* begin, const char* end) const {
    StlLine line;
    const char* p = begin;
    while (p < end && IsSpace(*p)) ++p;
    if (p == end) return line;
    const char* word = p;
    while (p < end && !IsSpace(*p)) ++p;
    line.word = std::string_view(word, static_cast<std::size_t>(p - word));
    line.keyword = StlKeyword::Other;
    for (const KeywordName& k : kKeywords) {
        if (k.name.size() == line.word.size() &&
            std::equal(line.word.begin(), line.word.end(), k.name.begin(),
                       [this](char written, char wanted) { return Lower(written) == wanted; })) {
            line.keyword = k.keyword;
            break;
        }
    }
    while (p < end && IsSpace(*p)) ++p;
    line.arguments = p;
    return line;
}

std::string StlTextRules::Lowered(std::string_view word) const {
    std::string lowered(word);
    for (char& c : lowered) c = Lower(c);
    return lowered;
}

// The plain decimal numbers that from_chars converts exactly as strtod does
// (correctly rounded, to nearest): [-] digits with at most one '.' and an
// exponent, after spaces or tabs, whose value is zero or a normal double.
// Everything else goes to strtod itself: a '+', other white space, hex
// floats, inf and nan, overflow and subnormal values, another decimal point
// or rounding mode.
const char* StlTextRules::Number(const char* p, const char* end, double& value) const {
    if (numbersDecidedHere_) {
        const char* q = p;
        while (q < end && (*q == ' ' || *q == '\t')) ++q;
        if (q < end && (IsDigit(*q) || *q == '-' || *q == '.')) {
            const std::from_chars_result result = std::from_chars(q, end, value);
            // "0x1p3" is a hex float to strtod, "0" to from_chars.
            const bool hex = result.ptr < end && (*result.ptr == 'x' || *result.ptr == 'X');
            if (result.ec == std::errc() && !hex && (value == 0.0 || std::isnormal(value))) return result.ptr;
        }
    }
    char* next = nullptr;
    value = std::strtod(p, &next);
    return next;
}

bool StlTextRules::Vertex(const char* text, const char* end, float xyz[3]) const {
    const char* p = text;
    for (int axis = 0; axis < 3; ++axis) {
        double value;
        const char* next = Number(p, end, value);
        if (next == p) return false;
        // Kept as a float, later merged through a double.
        xyz[axis] = FloatThroughDouble(static_cast<float>(value));
        p = next;
    }
    return true;
}

}  // namespace meshmark
