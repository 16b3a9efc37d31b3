// The watermark bits read back as the text `embed --text` writes.
#pragma once

#include <optional>
#include <string>

namespace meshmark::cli {

// The text when `bits` are 8-bit characters, most significant bit first, of
// printable ASCII followed only by NUL padding; none otherwise (an 'X', a
// control or non-ASCII byte, a character after the padding, no text at all).
std::optional<std::string> TextOfBits(const std::string& bits);

}  // namespace meshmark::cli
