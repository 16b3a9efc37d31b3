// Bits from the operating system's random source, for keys that a file's
// contents must not be able to predict (the point tables' hash keys).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Fills `words` with `count` random 64-bit words. Never blocks and never
// fails: should the system's source be unavailable, the words come from the
// clock, the process id and addresses, which still differ from run to run.
void FillRandomWords(std::uint64_t* words, std::size_t count);

}  // namespace platform
