// fopen by a wide path, with the contract of the Windows call _wfopen. Mode "r"
// (no 'b') reads in text mode as Windows does: each CR LF pair arrives as one
// LF, and a Ctrl-Z byte ends the file. Elsewhere the path is converted to UTF-8.
#pragma once

#include <cstdio>

namespace platform {

std::FILE* wfopen(const wchar_t* path, const wchar_t* mode);

}  // namespace platform
