// A progress bar on stderr for long batches, drawn only on a terminal.
#pragma once

#include <cstddef>

namespace meshmark::cli {

class ProgressBar {
public:
    // Shown when `enabled`, stderr is a terminal and there are more than a
    // few items.
    ProgressBar(std::size_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::size_t done);
    // Takes the bar off the line, so that other output starts at its left.
    void Clear();

private:
    void Draw();

    std::size_t total_;
    std::size_t done_ = 0;
    bool shown_;
    bool drawn_ = false;
    std::size_t drawnWidth_ = 0;  // columns the bar takes
};

}  // namespace meshmark::cli
