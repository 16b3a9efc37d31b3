// trace --json: one object per model (docs/cli.md lists the fields; the web
// page reads them, so they change only with that list).
#pragma once

#include <nlohmann/json.hpp>

#include "tools/meshmark/trace_report.h"

namespace meshmark::cli {

nlohmann::ordered_json TraceJson(const TracedModel& model);

}  // namespace meshmark::cli
