/*
 * Recognises a file's format from its first bytes, its size, and the evidence they give.
 * SignatureOf tries the fixed signatures first, then the size rule for binary STL, and last the
 * first word of the text; the first match wins. The text tests must stay last, since they look at
 * bytes that a binary file may hold by chance.
 */
#include "analysis/format_signature.h"

#include <cctype>
#include <cstring>

namespace meshmark {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The first word of the first line that is neither blank nor a '#' comment.
std::string FirstCommand(const std::string& bytes) {
    // Each turn skips blanks and at most one comment. A comment that runs past the end of the
    // buffer gives an empty word, which matches no format.
    std::size_t at = 0;
    while (at < bytes.size()) {
        while (at < bytes.size() && IsBlank(bytes[at])) ++at;
        if (at < bytes.size() && bytes[at] == '#') {
            at = bytes.find('\n', at);
            if (at == std::string::npos) return "";
            // `at` now stands on the line's '\n', which the blank skipping passes over in the next
            // turn.
            continue;
        }
        std::size_t end = at;
        while (end < bytes.size() && !IsBlank(bytes[end])) ++end;
        // A word the buffer cuts off proves nothing.
        return end < bytes.size() ? bytes.substr(at, end - at) : "";
    }
    return "";
}

bool IsObjCommand(const std::string& word) {
    for (const char* command : {"v", "vt", "vn", "vp", "f", "l", "p", "o", "g", "s", "mtllib", "usemtl"}) {
        if (word == command) return true;
    }
    return false;
}

}  // namespace

SignatureOfFile SignatureOf(const std::string& firstBytes, std::uint64_t size) {
    const std::string& b = firstBytes;
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1f && static_cast<unsigned char>(b[1]) == 0x8b) {
        return {Signature::Gzip, "it begins with gzip's signature"};
    }
    // The blank after the word is required, so "plywood" is not taken for PLY, nor is a file of
    // just the three letters.
    if (b.size() >= 4 && b.compare(0, 3, "ply") == 0 && IsBlank(b[3])) return {Signature::Ply, "it begins with 'ply'"};
    // Before the text forms: many binary headers begin with "solid" too.
    if (b.size() >= 84) {
        std::uint32_t count = 0;
        // The count is stored lowest byte first, so the loop runs backwards: bytes 2C 01 00 00
        // give 1 * 256 + 44 = 300.
        for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(b[80 + i]);
        // 300 triangles call for exactly 84 + 50 * 300 = 15084 bytes. The sum is done in 64 bits
        // so that a huge count cannot wrap round to a matching size, and a count of zero is never
        // accepted.
        if (count > 0 && size == 84 + 50 * std::uint64_t{count}) {
            return {Signature::BinaryStl, "its size is 84 bytes and 50 for each of the " + std::to_string(count) +
                                              " triangles its header counts"};
        }
    }
    std::string command = FirstCommand(b);
    if (IsObjCommand(command)) return {Signature::Obj, "it begins with the OBJ line '" + command + " …'"};
    // Lowering the case only after the OBJ test keeps OBJ commands case-sensitive while "SOLID"
    // still passes for "solid".
    for (char& c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (command == "solid") return {Signature::AsciiStl, "it begins with 'solid'"};
    return {};
}

const char* SignatureName(Signature kind) {
    switch (kind) {
        case Signature::Ply: return "PLY";
        case Signature::Obj: return "OBJ";
        case Signature::AsciiStl: return "ASCII STL";
        case Signature::BinaryStl: return "binary STL";
        case Signature::Gzip: return "gzip-compressed";
        case Signature::None: break;
    }
    return "unknown";
}

const char* SignatureEnding(Signature kind) {
    switch (kind) {
        case Signature::Ply: return "ply";
        case Signature::Obj: return "obj";
        case Signature::AsciiStl:
        case Signature::BinaryStl: return "stl";
        case Signature::Gzip: return "gz";
        case Signature::None: break;
    }
    return "";
}

}  // namespace meshmark
