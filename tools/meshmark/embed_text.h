// An embed report as the text `meshmark embed` prints once the file is
// written: the format, the points marked around, the read-back; and the
// sentence that refuses a model.
#pragma once

#include <iosfwd>
#include <string>

#include "marking/embed_report.h"

namespace meshmark::cli {

void PrintEmbedText(std::ostream& out, const EmbedReport& report);

// "cannot mark this model: " and why, with the options that would mark it
// where the plan found some.
std::string RefusalText(const EmbedResult& plan);

}  // namespace meshmark::cli
