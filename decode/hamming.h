// The Hamming stage: seven parity checks over the 103-character code word,
// repair of a single failing parity character, and the 96 data characters.
// Characters are '0', '1' or 'X'; only '1' counts as a one.
#pragma once

#include <string>
#include <vector>

namespace meshmark {

// Number of '1' characters at positions p (1-based) with (p & a) != 0, p != a.
int CountCoveredOnes(const std::string& coded, int parityPosition);

// The check of parity position a holds when its character is '0' with an even
// count or '1' with an odd one; an 'X' there never holds.
bool ParityCheckHolds(const std::string& coded, int parityPosition);

// Fills `bits` (discarding what it held) with the characters of `coded` at the
// positions that are not powers of two, in order.
void StripParityBits(const std::string& coded, std::string& bits);

// The 0-based positions (groups) of a kGroupCount-character code word that
// StripParityBits keeps, in order: the group behind each data bit.
std::vector<int> DataPositions();

// The verdict. With exactly one failing check, repairs that parity character in
// `coded` and checks again; with two or more, leaves `coded` unchanged. Data
// characters are never repaired. Fills `bits` on every path.
bool CheckAndCorrectHamming(std::string& coded, std::string& bits);

}  // namespace meshmark
