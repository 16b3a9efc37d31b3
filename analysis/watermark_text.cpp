/*
 * Converts short ASCII text to a fixed-length string of '0' and '1' and back. Reading back is the
 * stricter direction, so that arbitrary bits are not shown as text.
 */
#include "analysis/watermark_text.h"

#include <bitset>

#include "common/constants.h"

namespace meshmark {

std::string TextToBits(const std::string& text) {
    constexpr std::size_t kMaxCharacters = kWatermarkBitCount / 8;
    if (text.size() > kMaxCharacters) return {};
    std::string bits;
    for (std::size_t i = 0; i < kMaxCharacters; ++i) {
        // Past the end of the text the character is 0: "bench" gives 40 bits of letters and 56
        // zeros.
        const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        if (c > 0x7F) return {};
        bits += std::bitset<8>(c).to_string();
    }
    return bits;
}

std::optional<std::string> TextOfBits(const std::string& bits) {
    if (bits.empty() || bits.size() % 8 != 0) return std::nullopt;
    std::string text;
    bool padding = false;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        int byte = 0;
        for (std::size_t k = at; k < at + 8; ++k) {
            if (bits[k] != '0' && bits[k] != '1') return std::nullopt;
            // Most significant bit first: "01000001" builds up 0, 1, 2, 4, 8, 16, 32, 65, which is
            // 'A'.
            byte = byte * 2 + (bits[k] - '0');
        }
        if (byte == 0) {
            padding = true;
        } else if (padding || byte < 0x20 || byte > 0x7E) {
            return std::nullopt;
        } else {
            text += static_cast<char>(byte);
        }
    }
    // Reached with nothing but zero bytes, which is padding without a text.
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace meshmark
