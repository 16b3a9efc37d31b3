// Registry records as CSV (RFC 4180): `registry export --format csv`.
#pragma once

#include <string>

#include "registry/record.h"

namespace meshmark::cli {

// The header line and one line per record, each ending in CRLF; a field
// with a comma, a quote or a line break is quoted, its quotes doubled.
std::string CsvHeader();
std::string CsvLine(const registry::Record& record);

}  // namespace meshmark::cli
