// Runs one pass over [0, count) split into contiguous parts, one thread each.
// Threads are started for the pass and joined before it returns, so that no
// thread outlives a call (nor a library unloaded after it). A pass whose
// result must not depend on the number of threads combines its parts' results
// in part order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "parallel/thread_count.h"

namespace parallel {

// The parts a pass over `count` items splits into: one per thread, each of
// at least `minPerPart` items (starting a thread costs some microseconds).
inline std::size_t PartCount(std::size_t count, std::size_t minPerPart) {
    const std::size_t byWork = count / std::max<std::size_t>(minPerPart, 1);
    return std::clamp<std::size_t>(byWork, 1, ThreadCount());
}

// Part `part` of `parts` over [0, count): [PartBegin(part), PartBegin(part + 1)).
inline std::size_t PartBegin(std::size_t part, std::size_t parts, std::size_t count) {
    // count * part / parts, without the product that may not fit.
    return count / parts * part + count % parts * part / parts;
}

// Calls run(part, begin, end) for each of `parts` parts of [0, count), part 0
// on the calling thread. A part whose thread cannot be started runs on the
// calling thread once the parts before it are done. The first exception of a part (by part
// order) is thrown again once every part has ended.
template <typename Run>
void RunParts(std::size_t parts, std::size_t count, Run&& run) {
    parts = std::max<std::size_t>(parts, 1);
    std::vector<std::exception_ptr> failures(parts);
    auto runPart = [&](std::size_t part) {
        try {
            run(part, PartBegin(part, parts, count), PartBegin(part + 1, parts, count));
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> threads(parts);
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads[part] = std::thread(runPart, part);
        } catch (...) {  // no thread to be had: the part runs here instead
        }
    }
    runPart(0);
    for (std::size_t part = 1; part < parts; ++part) {
        if (threads[part].joinable()) {
            threads[part].join();
        } else {
            runPart(part);
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// RunParts with PartCount's split.
template <typename Run>
std::size_t ForEachPart(std::size_t count, std::size_t minPerPart, Run&& run) {
    const std::size_t parts = PartCount(count, minPerPart);
    RunParts(parts, count, run);
    return parts;
}

}  // namespace parallel
