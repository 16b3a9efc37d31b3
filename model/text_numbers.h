// Numbers of a text PLY file as VTK's reader reads them: with the C
// library's atoi, strtoul and atof, whose results hang on the locale (a
// decimal comma, say) and the rounding mode, as VTK's do. Plain numbers are
// read here, where that gives the library's result; everything else (hex,
// inf and nan, leading spaces, out-of-range values, another decimal point or
// rounding mode) is handed to the library itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace meshmark {

class TextNumbers {
public:
    // For the locale and rounding mode in force now.
    TextNumbers();

    int Atoi(std::string_view word) const;
    unsigned Strtoul(std::string_view word) const;  // cut to 32 bits, as VTK stores it
    double Atof(std::string_view word) const;

private:
    bool floatsDecidedHere_;
};

// (int)d and (unsigned)d as x86-64 code computes them where C++ leaves them
// undefined (VTK converts a text float item to both without a check): a
// value beyond the range, or NaN, gives INT_MIN for the int and the low 32
// bits of the 64-bit conversion, 0 for NaN and beyond 2^63, for the unsigned.
int TruncatedToInt(double d);
unsigned TruncatedToUnsigned(double d);

}  // namespace meshmark
