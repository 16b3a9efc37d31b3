// The groups' vote shares as an SVG bar chart: one bar per group, as tall as
// the share of its larger kind and coloured by the character it decides,
// against the 0.6 line, parity positions marked, the verdict in the title.
#pragma once

#include <string>

#include "analysis/inspect_report.h"

namespace meshmark::cli {

// A model that never reached the groups gets a chart without bars that says
// why.
std::string VoteChartSvg(const InspectReport& report);

// Whether `utf8Path` names an SVG file (".svg" in any case): the chart is
// SVG and nothing else.
bool IsChartName(const std::string& utf8Path);

// Writes the chart; false, with the reason, when the file cannot be written.
bool WriteVoteChart(const InspectReport& report, const std::string& utf8Path, std::string& reason);

}  // namespace meshmark::cli
