// Windows' text-mode reading over a binary C stream, for the platforms whose
// runtime has no text mode: CR LF arrives as LF (a lone CR stays) and a
// Ctrl-Z byte ends the data. Not used on Windows, whose runtime does this.
#pragma once

#include <cstdio>

namespace platform {

// A stream that reads `binary` in text mode and closes it when closed; null
// (with `binary` closed) if none could be made.
std::FILE* TextModeStream(std::FILE* binary);

}  // namespace platform
