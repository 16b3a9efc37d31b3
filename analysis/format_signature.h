// What a file's first bytes say it is, whatever its name: the readers are
// chosen by the name alone, so a PLY file named .stl reaches the STL reader.
#pragma once

#include <cstdint>
#include <string>

namespace meshmark {

enum class Signature { None, Ply, Obj, AsciiStl, BinaryStl, Gzip };

struct SignatureOfFile {
    Signature kind = Signature::None;
    std::string evidence;  // "it begins with 'ply'", in words
};

// From the first bytes of a file (up to 4 KiB) and its size. A binary STL is
// known by its size, 84 bytes and 50 per triangle its header counts; an OBJ
// by its first line that is not a comment, a command such as 'v' or 'f'.
SignatureOfFile SignatureOf(const std::string& firstBytes, std::uint64_t size);

// "PLY", "OBJ", "ASCII STL", "binary STL", "gzip-compressed"; the ending
// a model of that kind should have, "ply", "obj", "stl", "gz".
const char* SignatureName(Signature kind);
const char* SignatureEnding(Signature kind);

}  // namespace meshmark
