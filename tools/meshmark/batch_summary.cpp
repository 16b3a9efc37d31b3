/*
 * Sorts each model's result into one of five counters and prints them as a single line; skipped
 * files have a counter of their own, outside the model total.
 */
#include "tools/meshmark/batch_summary.h"

#include "entry/extract_watermark.h"

namespace meshmark::cli {

// The order of the tests ranks the answers: a model flagged both marked and edited counts as
// marked, and either flag outranks the verdict in `code`.
void BatchSummary::Add(const std::optional<int>& code, bool marked, bool edited) {
    if (!code) {
        ++failed_;
    } else if (marked) {
        ++marked_;
    } else if (edited) {
        ++edited_;
    } else if (*code == kResultPositive || *code == kResultNegative) {
        ++notMarked_;  // a positive verdict included: bits that chance explains are no mark
    } else if (*code == kResultTooFewPoints || *code == kResultUnsupportedType) {
        ++unreadable_;
    } else {
        ++failed_;
    }
}

std::string BatchSummary::Line() const {
    std::string line = std::to_string(Models()) + " models: " +
           std::to_string(marked_) + " marked, " + std::to_string(edited_) + " marked but edited, " +
           std::to_string(notMarked_) + " not marked, " + std::to_string(unreadable_) + " unreadable, " +
           std::to_string(failed_) + " failed";
    if (skipped_ > 0) line += "; " + std::to_string(skipped_) + (skipped_ == 1 ? " file" : " files") + " skipped";
    return line;
}

}  // namespace meshmark::cli
