/*
 * Turns the benchmark's figures into table text. NaN means not measured and prints as "-"; the
 * ratio, percent and size functions leave that to Format, since NaN survives their arithmetic.
 */
#include "bench/report_format.h"

#include <cmath>
#include <cstdio>

namespace meshmark::bench {

std::string Format(double value, const char* format) {
    if (std::isnan(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Milliseconds(double seconds) {
    if (std::isnan(seconds)) return "-";
    const double ms = seconds * 1000.0;
    // For example, 0.01234 s is 12.34 ms and prints as 12.3.
    if (ms >= 100) return Format(ms, "%.0f");
    if (ms >= 10) return Format(ms, "%.1f");
    if (ms >= 1) return Format(ms, "%.2f");
    return Format(ms, "%.3f");
}

std::string Ratio(double a, double b) { return Format(a / b, "%.2f"); }

std::string Percent(double a, double b) { return Format(100.0 * a / b, "%.1f%%"); }

std::string Mebibytes(double bytes) { return Format(bytes / (1024.0 * 1024.0), "%.0f"); }

}  // namespace meshmark::bench
