// Filling a registry for tests and benchmarks: issued copies of any number
// of models in one transaction, by the same rules as Reserve. Not a way for
// users to record bits by hand, and not used by the command.
#pragma once

#include <cstdint>
#include <vector>

#include "registry/registry.h"

namespace meshmark::registry::testing {

struct TestRecord {
    SourceModel model;
    CopyRequest request;  // bits none: drawn by the registry
    FileDigest marked;
};

// The new copies' ids, in order.
std::vector<std::int64_t> AddRecords(Registry& registry, const std::vector<TestRecord>& records);

}  // namespace meshmark::registry::testing
