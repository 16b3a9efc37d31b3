// The SHA-256 and size of a file, as records name source models and marked
// copies.
#pragma once

#include <optional>
#include <string>

#include "registry/record.h"

namespace meshmark::registry {

// The digest of the file at the UTF-8 `path`; none, with the reason, when it
// cannot be read.
std::optional<FileDigest> DigestFile(const std::string& path, std::string& reason);

}  // namespace meshmark::registry
