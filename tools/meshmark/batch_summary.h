// How a batch of models went, counted by what each model turned out to be:
// the closing line of `extract` and `inspect` over several models.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace meshmark::cli {

class BatchSummary {
public:
    // `code`: the export's result, none when there was no result at all;
    // `marked`: the model as it stands carries a mark (MarkedAsItStands);
    // `edited`: another reading explains it better (a mark read with every
    // polygon's corners put back).
    void Add(const std::optional<int>& code, bool marked, bool edited);
    // Arguments that name nothing count as unreadable models; files passed
    // over in folders are told apart.
    void AddMissing(std::size_t count) { unreadable_ += count; }
    void AddSkipped(std::size_t count) { skipped_ += count; }

    // "5 models: 1 marked, 1 marked but edited, 1 not marked, 2 unreadable, 0 failed",
    // then "; 3 files skipped" when some were.
    std::string Line() const;

    std::size_t Models() const { return marked_ + edited_ + notMarked_ + unreadable_ + failed_; }
    std::size_t Skipped() const { return skipped_; }

private:
    std::size_t marked_ = 0, edited_ = 0, notMarked_ = 0, unreadable_ = 0, failed_ = 0, skipped_ = 0;
};

}  // namespace meshmark::cli
