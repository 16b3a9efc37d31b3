// How many threads one call may use: the caller's choice, else the
// MESHMARK_THREADS environment variable, else the hardware's threads up to
// kDefaultThreadCap. The answer of a call never depends on it.
#pragma once

namespace parallel {

constexpr unsigned kDefaultThreadCap = 8;
// More would only add start-up cost: no stage splits into more useful parts.
constexpr unsigned kMaxThreads = 64;

// 0 goes back to the environment variable and the default.
void SetThreadCount(unsigned count);

unsigned ThreadCount();

}  // namespace parallel
