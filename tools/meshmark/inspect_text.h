// An inspect report as the text `meshmark inspect` prints: the diagnosis
// first, then every stage the model reached.
#pragma once

#include <iosfwd>

#include "analysis/inspect_report.h"

namespace meshmark::cli {

// `explain`: add the note on how to read the groups, which a batch gives
// once; cleared when the note is given.
void PrintInspectText(std::ostream& out, const InspectReport& report, bool& explain);

}  // namespace meshmark::cli
