#include "bench/report_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace meshmark::bench {
namespace {

std::string Format(double value, const char* format) {
    if (std::isnan(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Milliseconds with three significant digits, or more decimals below 1 ms.
std::string Milliseconds(double seconds) {
    if (std::isnan(seconds)) return "-";
    const double ms = seconds * 1000.0;
    if (ms >= 100) return Format(ms, "%.0f");
    if (ms >= 10) return Format(ms, "%.1f");
    if (ms >= 1) return Format(ms, "%.2f");
    return Format(ms, "%.3f");
}

std::string Ratio(double a, double b) { return Format(a / b, "%.2f"); }

std::string Mebibytes(double bytes) { return Format(bytes / (1024.0 * 1024.0), "%.0f"); }

}  // namespace

double Median(const std::vector<Sample>& samples, Field field) {
    std::vector<double> values;
    for (const Sample& sample : samples) {
        if (!std::isnan(sample[field])) values.push_back(sample[field]);
    }
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PrintTable(std::ostream& out, const std::vector<ModelResult>& results, int runs) {
    out << "| model | MB | points | result | bytes | read | pre-check | clean | ref. points | grouping | voting "
           "| Hamming | files | **call** | after clean | VTK read | VTK clean | call / VTK r+c | tinyobj "
           "| read / tinyobj | read / vtkOBJ | pre-check / VTK read | peak MiB | VTK r+c peak MiB "
           "| peak / VTK r+c | call ms per Mpt |\n";
    out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:"
           "|---:|---:|---:|---:|---:|---:|\n";
    for (const ModelResult& result : results) {
        auto m = [&](Field field) { return Median(result.samples, field); };
        const double points = m(kCleanPoints);
        const double afterClean = m(kReferencePointsSeconds) + m(kGroupingSeconds) + m(kVotingSeconds) +
                                  m(kHammingSeconds) + m(kFilesSeconds);
        const bool obj = result.model.type == ModelType::Obj;
        const double nan = std::nan("");
        out << "| " << result.model.name << " | " << Format(result.fileBytes / 1e6, "%.1f") << " | "
            << Format(points, "%.0f") << " | " << Format(m(kCallResult), "%.0f") << " | "
            << Milliseconds(m(kFileBytesSeconds)) << " | " << Milliseconds(m(kReadSeconds)) << " | "
            << Milliseconds(m(kPreCheckSeconds)) << " | " << Milliseconds(m(kCleanSeconds)) << " | "
            << Milliseconds(m(kReferencePointsSeconds)) << " | " << Milliseconds(m(kGroupingSeconds)) << " | "
            << Milliseconds(m(kVotingSeconds)) << " | " << Milliseconds(m(kHammingSeconds)) << " | "
            << Milliseconds(m(kFilesSeconds)) << " | **" << Milliseconds(m(kCallSeconds)) << "** | "
            << Format(100.0 * afterClean / m(kCallSeconds), "%.2f%%") << " | " << Milliseconds(m(kVtkReadSeconds))
            << " | " << Milliseconds(m(kVtkCleanSeconds)) << " | "
            << Ratio(m(kCallSeconds), m(kVtkReadSeconds) + m(kVtkCleanSeconds)) << " | "
            << Milliseconds(m(kTinyObjSeconds)) << " | " << Ratio(obj ? m(kReadSeconds) : nan, m(kTinyObjSeconds))
            << " | " << Ratio(obj ? m(kReadSeconds) : nan, m(kVtkReadSeconds)) << " | "
            << Ratio(m(kPreCheckSeconds), m(kVtkReadSeconds)) << " | " << Mebibytes(m(kCallPeakBytes)) << " | "
            << Mebibytes(m(kVtkPeakBytes)) << " | " << Ratio(m(kCallPeakBytes), m(kVtkPeakBytes)) << " | "
            << Format(m(kCallSeconds) * 1000.0 / (points / 1e6), "%.0f") << " |\n";
    }
    out << "\nTimes in ms, each the median of " << runs
        << " runs after a warm-up call; every measurement runs in a fresh child process, one at a time.\n"
           "read: model::ReadMesh (VTK's reader, or ours for OBJ, with the pre-check and the id check); "
           "clean: vtkCleanPolyData; grouping and voting: all reference points; call: the whole "
           "ExtractWatermarkFromModel96 through dlopen; after clean: reference points to files, as a share "
           "of the call; VTK read/clean: VTK's own reader (vtkOBJReader for OBJ) and vtkCleanPolyData alone; "
           "bytes: reading the file's bytes; peak: resident memory of the call's process, reset just before "
           "the call.\n";
}

}  // namespace meshmark::bench
