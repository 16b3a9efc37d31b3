/*
 * Checks how work is split into parts, run on threads, and how the thread count is picked. The
 * split is tested as plain arithmetic first, then by running real work under a fixed thread count.
 * The last test goes through the sources of that count by precedence, sharing one process-wide
 * environment variable that it must clear when done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "parallel/parts.h"
#include "parallel/thread_count.h"
#include "thread_counts.h"

namespace {

using meshmark::testing::ChosenThreads;

void SetVariable(const char* value) {
#if defined(_WIN32)
    _putenv_s("MESHMARK_THREADS", value);
#else
    // An empty value removes the variable here, as _putenv_s does on Windows, so callers pass ""
    // to unset it.
    if (*value == '\0') ::unsetenv("MESHMARK_THREADS");
    else ::setenv("MESHMARK_THREADS", value, 1);
#endif
}

// Every item in exactly one part, the parts in order and contiguous, for
// counts that do not divide evenly and counts near the top of size_t.
TEST(Parts, CoverTheRangeOnceInOrder) {
    const std::size_t huge = ~std::size_t(0);
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(1000003), huge}) {
        for (const std::size_t parts : {1, 2, 3, 8, 64}) {
            std::size_t covered = 0;
            for (std::size_t part = 0; part < parts; ++part) {
                const std::size_t begin = parallel::PartBegin(part, parts, count);
                const std::size_t end = parallel::PartBegin(part + 1, parts, count);
                ASSERT_EQ(begin, covered) << count << " in " << parts;
                // The subtraction is unsigned, so a part below the floor wraps to a huge value and
                // fails too: 7 items in 3 parts allow only sizes 2 and 3.
                ASSERT_LE(end - begin - count / parts, 1u);  // even parts
                covered = end;
            }
            EXPECT_EQ(covered, count) << parts;
        }
    }
}

TEST(Parts, RunEachItemOnceAndRethrowTheFirstFailure) {
    ChosenThreads threads(5);
    std::vector<std::atomic<int>> seen(100001);
    const std::size_t parts = parallel::ForEachPart(seen.size(), 1000, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) ++seen[i];
    });
    EXPECT_EQ(parts, 5u);
    for (const auto& count : seen) ASSERT_EQ(count.load(), 1);

    EXPECT_EQ(parallel::PartCount(10, 1000), 1u);  // too little work for a second thread
    try {
        // Parts 2 and 3 both throw, and part 2 must win whichever thread fails earlier.
        parallel::RunParts(4, 4, [](std::size_t part, std::size_t, std::size_t) {
            if (part >= 2) throw std::runtime_error(part == 2 ? "part 2" : "part 3");
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "part 2");
    }
}

TEST(ThreadCount, ChosenThenEnvironmentThenHardware) {
    SetVariable("3");
    EXPECT_EQ(parallel::ThreadCount(), 3u);
    {
        ChosenThreads chosen(2);
        EXPECT_EQ(parallel::ThreadCount(), 2u);
    }
    for (const char* ignored : {"", "0", "-2", "2x", "many"}) {
        SetVariable(ignored);
        // The hardware count varies by machine, so only its bounds can be checked.
        EXPECT_GE(parallel::ThreadCount(), 1u) << ignored;
        EXPECT_LE(parallel::ThreadCount(), parallel::kDefaultThreadCap) << ignored;
    }
    SetVariable("100000");
    // A number that is too large is clamped, not ignored like the values above.
    EXPECT_EQ(parallel::ThreadCount(), parallel::kMaxThreads);
    SetVariable("");
}

}  // namespace
