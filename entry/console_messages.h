// The run's messages on the process's console streams. The streams belong to
// the host: a message that cannot be written leaves each stream in the state
// the host left it in, and throws nothing.
#pragma once

#include <iosfwd>

namespace meshmark {

void WriteConsoleLine(std::ostream& stream, const char* utf8Text);

// "转换成功: " and the output string on the wide console stream.
void WriteConversionSucceeded(const wchar_t* watermark);

}  // namespace meshmark
