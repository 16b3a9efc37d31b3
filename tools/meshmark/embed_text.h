// An embed report as the text `meshmark embed` prints once the file is
// written: the format, the points marked around, the read-back.
#pragma once

#include <iosfwd>

#include "marking/embed_report.h"

namespace meshmark::cli {

void PrintEmbedText(std::ostream& out, const EmbedReport& report);

}  // namespace meshmark::cli
