// The fastest single-purpose loaders, each timed reading the same file alone
// (compiled only when their folder is there: MESHMARK_BENCH_PEERS).
#pragma once

#include <string>

#include "bench/child_run.h"

namespace meshmark::bench {

// miniply reading a PLY's vertex positions and face indices (the lists'
// counts and their indices, as the faces come: no triangulation) into arrays.
Sample MeasureMiniply(const std::string& path);

// fast_obj parsing an OBJ.
Sample MeasureFastObj(const std::string& path);

// rapidobj parsing an OBJ (no triangulation, materials ignored), on its own
// threads (one a hardware thread) or with the process held to one core.
Sample MeasureRapidObj(const std::string& path, bool oneCore);

// The threads rapidobj starts by default.
unsigned RapidObjDefaultThreads();

}  // namespace meshmark::bench
