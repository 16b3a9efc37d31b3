// Turning 96 watermark bits into the 103-character code word that extraction
// checks: data characters at the positions that are not powers of two, each
// parity character chosen so that its check holds.
#pragma once

#include <string>

namespace meshmark {

// `bits`: kWatermarkBitCount characters '0' or '1'. Returns the code word, or
// an empty string when `bits` is not of that form.
std::string EncodeCodeWord(const std::string& bits);

// Up to 12 ASCII characters as 96 bits, 8 per character, most significant bit
// first, padded with NUL characters.
std::string TextToBits(const std::string& text);

}  // namespace meshmark
