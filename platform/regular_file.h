// Whether a path names a regular file, asked of the file system without
// opening the file: opening a FIFO blocks until a writer comes, and a device
// such as /dev/zero never ends, so neither may reach a reader. Symbolic links
// are followed. False for a missing file, a directory, a device, a FIFO or a
// socket. On Windows the UTF-8 path is asked through the wide calls.
#pragma once

#include <string>

namespace platform {

bool IsRegularFile(const std::string& utf8Path);

}  // namespace platform
