#include "model/text_numbers.h"

#include <cfenv>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "model/ply_header.h"

namespace meshmark {
namespace {

// A word as the C library sees it: NUL-terminated. Words fit VTK's line.
class Terminated {
public:
    explicit Terminated(std::string_view word) {
        const std::size_t length = word.size() < sizeof text_ ? word.size() : sizeof text_ - 1;
        std::memcpy(text_, word.data(), length);
        text_[length] = '\0';
    }
    const char* Text() const { return text_; }

private:
    char text_[ply::kMaxLineBytes + 1];
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [+-] and one to nine digits, the whole word: the value atoi gives.
bool SmallInteger(std::string_view word, bool allowSign, int& value) {
    std::size_t i = 0;
    const bool negative = allowSign && !word.empty() && word[0] == '-';
    if (allowSign && !word.empty() && (word[0] == '+' || word[0] == '-')) ++i;
    if (i == word.size() || word.size() - i > 9) return false;
    int magnitude = 0;
    for (; i < word.size(); ++i) {
        if (!IsDigit(word[i])) return false;
        magnitude = magnitude * 10 + (word[i] - '0');
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

// from_chars rounds to nearest and knows only '.': where the process reads
// otherwise, every float goes to atof.
TextNumbers::TextNumbers()
    : floatsDecidedHere_(std::strcmp(std::localeconv()->decimal_point, ".") == 0 && std::fegetround() == FE_TONEAREST) {
}

int TextNumbers::Atoi(std::string_view word) const {
    int value;
    if (SmallInteger(word, true, value)) return value;
    return std::atoi(Terminated(word).Text());
}

unsigned TextNumbers::Strtoul(std::string_view word) const {
    int value;
    if (SmallInteger(word, false, value)) return static_cast<unsigned>(value);
    return static_cast<unsigned>(std::strtoul(Terminated(word).Text(), nullptr, 10));
}

// Decided here: a decimal number of the whole word whose value is 0 or
// normal; "+-1", which from_chars would read after the '+', is no number.
double TextNumbers::Atof(std::string_view word) const {
    std::string_view number = word;
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    const bool signedOnce = number.size() == word.size() || (!number.empty() && number[0] != '+' && number[0] != '-');
    if (floatsDecidedHere_ && !number.empty() && signedOnce) {
        double value;
        const std::from_chars_result result = std::from_chars(number.data(), number.data() + number.size(), value);
        if (result.ec == std::errc() && result.ptr == number.data() + number.size() &&
            (value == 0.0 || std::isnormal(value))) {
            return value;
        }
    }
    return std::atof(Terminated(word).Text());
}

int TruncatedToInt(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int>(d);
    return std::numeric_limits<int>::min();
}

unsigned TruncatedToUnsigned(double d) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return static_cast<unsigned>(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
    return 0;
}

}  // namespace meshmark
