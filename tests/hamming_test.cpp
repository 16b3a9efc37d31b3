/*
 * Checks how a 103-character code word, 96 data characters plus parity characters at positions 1,
 * 2, 4 and so on up to 64, is verified, repaired and stripped to its data. The tests pass an
 * encoded word, intact or damaged, or a uniform one to CheckAndCorrectHamming and look at its
 * verdict, the word it may change in place and the data it writes out. The last test counts the
 * positions each check covers. Positions count from 1 and string indices from 0, so position p is
 * coded[p - 1].
 */
#include <string>

#include <gtest/gtest.h>

#include "decode/code_word.h"
#include "decode/hamming.h"

namespace {

using meshmark::CheckAndCorrectHamming;

// A code word that passes all seven checks, with a mix of data bits.
std::string ConsistentWord() {
    std::string bits;
    for (int i = 0; i < 96; ++i) bits += (i * 7 % 5 < 2) ? '1' : '0';
    const std::string coded = meshmark::EncodeCodeWord(bits);
    EXPECT_EQ(coded.size(), 103u);
    return coded;
}

std::string DataOf(const std::string& coded) {
    std::string bits;
    meshmark::StripParityBits(coded, bits);
    return bits;
}

char Flipped(char c) { return c == '0' ? '1' : '0'; }

TEST(Hamming, ConsistentWordPassesUnchanged) {
    std::string coded = ConsistentWord();
    const std::string before = coded;
    // Filled beforehand to show that the output is replaced, not appended to.
    std::string bits = "stale";
    EXPECT_TRUE(CheckAndCorrectHamming(coded, bits));
    EXPECT_EQ(coded, before);
    EXPECT_EQ(bits.size(), 96u);
    EXPECT_EQ(bits, DataOf(before));
}

TEST(Hamming, EachFlippedParityCharacterIsRepaired) {
    for (int a = 1; a <= 64; a *= 2) {
        const std::string good = ConsistentWord();
        std::string coded = good;
        // A parity position is a power of two and belongs to its own check alone, so exactly one
        // check fails and names the character to repair.
        coded[a - 1] = Flipped(coded[a - 1]);
        std::string bits;
        EXPECT_TRUE(CheckAndCorrectHamming(coded, bits)) << "parity position " << a;
        EXPECT_EQ(coded, good) << "parity position " << a;
        EXPECT_EQ(bits, DataOf(good));
    }
}

TEST(Hamming, FlippedDataCharacterIsRejectedUnrepaired) {
    // A data position lies in the check of each power of two in its sum: 3 = 2 + 1 fails two
    // checks, 103 = 64 + 32 + 4 + 2 + 1 fails five. The data still comes out, damage included.
    for (int p : {3, 5, 6, 7, 100, 103}) {
        std::string coded = ConsistentWord();
        coded[p - 1] = Flipped(coded[p - 1]);
        const std::string damaged = coded;
        std::string bits;
        EXPECT_FALSE(CheckAndCorrectHamming(coded, bits)) << "data position " << p;
        EXPECT_EQ(coded, damaged);
        EXPECT_EQ(bits, DataOf(damaged));
    }
}

TEST(Hamming, UndecidedParityBecomesZeroAndPassesOnlyWithEvenCount) {
    const std::string good = ConsistentWord();
    for (int a = 1; a <= 64; a *= 2) {
        std::string coded = good;
        coded[a - 1] = 'X';
        std::string bits;
        const bool evenCount = meshmark::CountCoveredOnes(good, a) % 2 == 0;
        EXPECT_EQ(CheckAndCorrectHamming(coded, bits), evenCount) << "parity position " << a;
        // The X is replaced by 0 even when the word is then rejected.
        EXPECT_EQ(coded[a - 1], '0');
    }
}

TEST(Hamming, TwoUndecidedParitiesAreRejected) {
    std::string coded = ConsistentWord();
    // With one undecided parity the X becomes 0; with two the word must stay as it was.
    coded[0] = coded[1] = 'X';
    const std::string before = coded;
    std::string bits;
    EXPECT_FALSE(CheckAndCorrectHamming(coded, bits));
    EXPECT_EQ(coded, before);
}

TEST(Hamming, UndecidedDataCountsAsNotOne) {
    std::string coded = ConsistentWord();
    // The search starts at index 2 to pass over parity positions 1 and 2. It could still stop at
    // position 4, where 4 & 3 is 0 and the assertion below fails.
    const std::size_t zero = coded.find('0', 2), one = coded.find('1', 2);
    ASSERT_TRUE((zero + 1) & zero);  // data positions, not powers of two
    ASSERT_TRUE((one + 1) & one);

    std::string zeroLost = coded;
    zeroLost[zero] = 'X';
    std::string bits;
    EXPECT_TRUE(CheckAndCorrectHamming(zeroLost, bits));
    EXPECT_NE(bits.find('X'), std::string::npos);

    std::string oneLost = coded;
    oneLost[one] = 'X';
    // Losing a one lowers the count of at least two checks by one, so their parity no longer fits.
    EXPECT_FALSE(CheckAndCorrectHamming(oneLost, bits));
}

TEST(Hamming, UniformWords) {
    struct Case {
        char fill;
        bool verdict;
    };
    // All ones pass because every check covers an odd number of data positions, which a parity of
    // 1 matches.
    for (const Case c : {Case{'0', true}, Case{'1', true}, Case{'X', false}}) {
        std::string coded(103, c.fill);
        std::string bits;
        EXPECT_EQ(CheckAndCorrectHamming(coded, bits), c.verdict) << c.fill;
        EXPECT_EQ(bits, std::string(96, c.fill));
        EXPECT_EQ(coded, std::string(103, c.fill));
    }
}

TEST(Hamming, ChecksCoverTheDocumentedPositionCounts) {
    // With ones at every data position, each count is the size of its check.
    std::string dataOnes(103, '1');
    for (int a = 1; a <= 64; a *= 2) dataOnes[a - 1] = '0';
    // Check 8, for example, covers 8 to 15, 24 to 31 and so on up to 88 to 95: 48 positions, less
    // its own parity position, gives 47.
    const int expected[] = {51, 51, 51, 47, 47, 39, 39};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(meshmark::CountCoveredOnes(dataOnes, 1 << i), expected[i]) << "check " << (1 << i);
    }
}

}  // namespace
