/*
 * Settles the thread limit anew on each request: the stored choice first, then the environment,
 * then the hardware count, with 0 from either of the first two meaning that no choice was made.
 */
#include "parallel/thread_count.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace parallel {
namespace {

std::atomic<unsigned> chosen{0};

// A whole number from 1 up; anything else is no choice.
unsigned FromEnvironment() {
    const char* text = std::getenv("MESHMARK_THREADS");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // The end check refuses trailing text such as "8x"; the sign check is needed because strtoul
    // accepts "-1" and wraps it to a huge value.
    if (*end != '\0' || value == 0 || text[0] == '-') return 0;
    return static_cast<unsigned>(std::min<unsigned long>(value, kMaxThreads));
}

}  // namespace

void SetThreadCount(unsigned count) { chosen.store(std::min(count, kMaxThreads), std::memory_order_relaxed); }

unsigned ThreadCount() {
    if (const unsigned count = chosen.load(std::memory_order_relaxed)) return count;
    if (const unsigned count = FromEnvironment()) return count;
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, which the clamp raises to 1.
    return std::clamp(hardware, 1u, kDefaultThreadCap);
}

}  // namespace parallel
