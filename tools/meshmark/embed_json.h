// An embed report as the JSON object `meshmark embed --json` prints: the
// fields of the steps the marking reached, in the order it reached them.
#pragma once

#include <nlohmann/json.hpp>

#include "marking/embed_report.h"

namespace meshmark::cli {

nlohmann::ordered_json EmbedJson(const EmbedReport& report);

}  // namespace meshmark::cli
