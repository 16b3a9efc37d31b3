// The watermark bits as text: what `embed --text` writes, and reading it back.
#pragma once

#include <optional>
#include <string>

namespace meshmark {

// Up to 12 ASCII characters as 96 bits, 8 per character, most significant bit
// first, padded with NUL characters; empty for a longer or non-ASCII text.
std::string TextToBits(const std::string& text);

// The text when `bits` are 8-bit characters, most significant bit first, of
// printable ASCII followed only by NUL padding; none otherwise (an 'X', a
// control or non-ASCII byte, a character after the padding, no text at all).
std::optional<std::string> TextOfBits(const std::string& bits);

}  // namespace meshmark
