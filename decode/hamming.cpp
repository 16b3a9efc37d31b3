/*
 * Verifies a code word against the parity characters at its 1-based power-of-two positions and
 * extracts the data characters between them. CheckAndCorrectHamming runs the checks, flips at most
 * one parity character in place, then strips them all; DataPositions gives the same selection as
 * indices. The word must reach the highest parity position, since the checks index it directly.
 */
#include "decode/hamming.h"

#include "common/constants.h"

namespace meshmark {
namespace {

bool IsPowerOfTwo(int p) { return (p & (p - 1)) == 0; }

bool AllChecksHold(const std::string& coded) {
    for (int i = 0; i < kParityBitCount; ++i) {
        if (!ParityCheckHolds(coded, 1 << i)) return false;
    }
    return true;
}

}  // namespace

int CountCoveredOnes(const std::string& coded, int parityPosition) {
    int ones = 0;
    for (int p = 1; p <= static_cast<int>(coded.size()); ++p) {
        if ((p & parityPosition) != 0 && p != parityPosition && coded[p - 1] == '1') ++ones;
    }
    return ones;
}

bool ParityCheckHolds(const std::string& coded, int parityPosition) {
    // An 'X' minus '0' is 40, which matches neither remainder.
    return coded[parityPosition - 1] - '0' == CountCoveredOnes(coded, parityPosition) % 2;
}

void StripParityBits(const std::string& coded, std::string& bits) {
    bits.clear();
    for (int p = 1; p <= static_cast<int>(coded.size()); ++p) {
        if (!IsPowerOfTwo(p)) bits.push_back(coded[p - 1]);
    }
}

std::vector<int> DataPositions() {
    std::vector<int> positions;
    for (int p = 1; p <= kGroupCount; ++p) {
        if (!IsPowerOfTwo(p)) positions.push_back(p - 1);
    }
    return positions;
}

bool CheckAndCorrectHamming(std::string& coded, std::string& bits) {
    int errorPosition = 0;
    for (int i = 0; i < kParityBitCount; ++i) {
        const int a = 1 << i;
        if (ParityCheckHolds(coded, a)) continue;
        if (errorPosition > 0) {  // two failing checks: reject unrepaired
            StripParityBits(coded, bits);
            return false;
        }
        errorPosition = a;
    }
    if (errorPosition != 0) {
        char& parity = coded[errorPosition - 1];
        // No other check covers a power-of-two position, so the flip affects only its own check.
        // An 'X' becomes '0', which still fails when the covered count is odd, hence the recheck
        // below.
        parity = parity == '0' ? '1' : '0';
    }
    StripParityBits(coded, bits);
    return errorPosition == 0 || AllChecksHold(coded);
}

}  // namespace meshmark
