// Turning 96 watermark bits into the 103-character code word that extraction
// checks: data characters at the positions that are not powers of two, each
// parity character chosen so that its check holds. The inverse of the
// Hamming stage (hamming.h), beside it.
#pragma once

#include <string>

namespace meshmark {

// `bits`: kWatermarkBitCount characters '0' or '1'. Returns the code word, or
// an empty string when `bits` is not of that form.
std::string EncodeCodeWord(const std::string& bits);

}  // namespace meshmark
