// Whether two names given to the command are one file, so that an output
// never overwrites the model it was made from.
#pragma once

#include <string>

namespace meshmark::cli {

// True when the UTF-8 paths `a` and `b` name the same existing file, or,
// where one does not exist yet, spell the same absolute path.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace meshmark::cli
