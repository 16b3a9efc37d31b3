// The machine's floors under any reading of a model: what it costs to have
// the file's bytes, or a binary STL's records, in memory at all.
#pragma once

#include <string>

#include "bench/child_run.h"

namespace meshmark::bench {

// The whole file read with plain read() calls into one buffer of its size
// (from the page cache after the warm-up): the byte floor.
Sample MeasureByteFloor(const std::string& path);

// A binary STL's facet records read with one fread into a buffer, as a
// loader that keeps the records as they are would: the records floor. NaN
// for any other file.
Sample MeasureStlRecords(const std::string& path);

}  // namespace meshmark::bench
