// The numbers of threads a pass is run with to show that its answer does not
// depend on them: one, two, an odd number, and more parts than most inputs of
// a test split into.
#pragma once

#include "parallel/thread_count.h"

namespace meshmark::testing {

constexpr unsigned kThreadCounts[] = {1, 2, 3, 8};

// The count of threads for one scope, back to the default after it.
struct ChosenThreads {
    explicit ChosenThreads(unsigned count) { parallel::SetThreadCount(count); }
    ~ChosenThreads() { parallel::SetThreadCount(0); }
    ChosenThreads(const ChosenThreads&) = delete;
    ChosenThreads& operator=(const ChosenThreads&) = delete;
};

}  // namespace meshmark::testing
