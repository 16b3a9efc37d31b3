/*
 * Redraws a bar of fixed width in place on stderr at each update, and takes it off on Clear or
 * destruction.
 */
#include "tools/meshmark/progress_bar.h"

#include <cstdio>
#include <string>

#include "tools/meshmark/os.h"

namespace meshmark::cli {
namespace {

constexpr std::size_t kFewItems = 4;
constexpr std::size_t kWidth = 40;

}  // namespace

ProgressBar::ProgressBar(std::size_t total, bool enabled)
    : total_(total), shown_(enabled && total > kFewItems && StderrIsTerminal()) {
    Draw();
}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Update(std::size_t done) {
    done_ = done;
    Draw();
}

void ProgressBar::Clear() {
    if (!drawn_) return;
    ClearStderrLine(drawnWidth_);
    std::fflush(stderr);
    drawn_ = false;
}

void ProgressBar::Draw() {
    if (!shown_) return;
    // Integer division rounds down: 3 of 8 fills 3 * 40 / 8 = 15 places.
    const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
    const int width = std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done_, total_);
    // The leading carriage return takes no column, hence the minus one; a failed print counts as
    // 0.
    drawnWidth_ = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace meshmark::cli
