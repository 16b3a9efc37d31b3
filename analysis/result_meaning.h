// The export's result codes in words.
#pragma once

#include <string>

namespace meshmark {

// "the watermark was read (positive verdict)", ...; "unknown result code"
// for a code the export does not give.
std::string MeaningOfResult(int code);

}  // namespace meshmark
