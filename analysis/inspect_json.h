// An inspect report as the JSON object `meshmark inspect --json` prints: the
// fields of the stages the model reached, in the order they were reached.
#pragma once

#include <nlohmann/json.hpp>

#include "analysis/inspect_report.h"

namespace meshmark {

nlohmann::ordered_json InspectJson(const InspectReport& report);

}  // namespace meshmark
