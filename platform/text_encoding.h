// Wide string <-> UTF-8 conversion with the contract of the Windows calls
// WideCharToMultiByte / MultiByteToWideChar (code page CP_UTF8, flags 0):
//   - a count of -1 means "up to and including the terminator";
//   - an output size of 0 asks for the size needed, in output units;
//   - a buffer that is too small yields 0;
//   - code units that form no valid scalar value become U+FFFD.
// On Windows these forward to the system; elsewhere wchar_t is UTF-32 and the
// same behaviour is implemented here.
#pragma once

namespace platform {

constexpr unsigned kCodePageUtf8 = 65001;

int WideCharToMultiByte(unsigned codePage, unsigned long flags, const wchar_t* wide,
                        int wideCount, char* utf8, int utf8Size);

int MultiByteToWideChar(unsigned codePage, unsigned long flags, const char* utf8,
                        int byteCount, wchar_t* wide, int wideSize);

}  // namespace platform
