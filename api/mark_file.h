// Marking a model file in its own type, as `meshmark embed` marks an output
// of its input's type: the planned rotations go to the file's own face
// records, the result is read back under a temporary name, and only then
// renamed onto the output.
#pragma once

#include <optional>
#include <string>

#include "marking/embed_report.h"

namespace meshmark {

struct MarkFileRequest {
    std::string input, output;  // UTF-8 paths
    // Exactly one: 96 characters '0' or '1', or 1 to 12 ASCII characters.
    std::optional<std::string> bits, text;
    bool replace = false;  // mark a model that already reads as marked
};

// The report's status is one of MESHMARK_MARK_* (meshmark_api.h), its error
// the reason when that is not MESHMARK_MARK_WRITTEN.
EmbedReport MarkFile(const MarkFileRequest& request);

}  // namespace meshmark
