// A command-line path as the wide string the library's export takes.
#pragma once

#include <optional>
#include <string>

namespace meshmark::cli {

// The UTF-8 bytes of `utf8Path` as wide characters; none when they are not
// valid UTF-8, since the export could then not name the same file.
std::optional<std::wstring> WidePath(const std::string& utf8Path);

}  // namespace meshmark::cli
