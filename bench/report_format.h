// How the benchmark's tables write their figures; "-" for what was not measured.
#pragma once

#include <string>

namespace meshmark::bench {

std::string Format(double value, const char* format);

// Milliseconds with three significant digits, or more decimals below 1 ms.
std::string Milliseconds(double seconds);

std::string Ratio(double a, double b);

std::string Percent(double a, double b);

std::string Mebibytes(double bytes);

}  // namespace meshmark::bench
