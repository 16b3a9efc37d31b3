// The thread counts a stage's answer must not depend on, and the choice of
// one for the span of a scope.
#pragma once

#include "parallel/thread_count.h"

namespace meshmark::testing {

// One, two, an odd number and the default cap.
constexpr unsigned kThreadCounts[] = {1, 2, 3, 8};

struct ChosenThreads {
    explicit ChosenThreads(unsigned count) { parallel::SetThreadCount(count); }
    ~ChosenThreads() { parallel::SetThreadCount(0); }
    ChosenThreads(const ChosenThreads&) = delete;
    ChosenThreads& operator=(const ChosenThreads&) = delete;
};

}  // namespace meshmark::testing
