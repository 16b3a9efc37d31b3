// trace's text: the verdict on the model's line, then the candidates and
// what a mix of two copies looks like, in words.
#pragma once

#include <iosfwd>

#include "tools/meshmark/trace_report.h"

namespace meshmark::cli {

void PrintTraceText(std::ostream& out, const TracedModel& model);

}  // namespace meshmark::cli
