#include "decode/code_word.h"

#include "common/constants.h"
#include "decode/hamming.h"

namespace meshmark {

std::string EncodeCodeWord(const std::string& bits) {
    if (bits.size() != static_cast<std::size_t>(kWatermarkBitCount) ||
        bits.find_first_not_of("01") != std::string::npos) {
        return {};
    }
    std::string coded(kGroupCount, '0');
    std::size_t next = 0;
    for (int p = 1; p <= kGroupCount; ++p) {
        if ((p & (p - 1)) != 0) coded[p - 1] = bits[next++];
    }
    // No check covers another parity position, so each can be set on its own.
    for (int i = 0; i < kParityBitCount; ++i) {
        const int a = 1 << i;
        coded[a - 1] = static_cast<char>('0' + CountCoveredOnes(coded, a) % 2);
    }
    return coded;
}

}  // namespace meshmark
