/*
 * Builds the text that what() returns from the registry's name and the detail, keeps both apart
 * for callers that want them singly, and maps each problem to its fixed word.
 */
#include "registry/registry_error.h"

namespace meshmark::registry {

RegistryError::RegistryError(Problem problem, const std::string& registry, const std::string& detail)
    : std::runtime_error("registry " + registry + ": " + detail), problem_(problem), registry_(registry),
      detail_(detail) {}

const char* ProblemName(Problem problem) {
    switch (problem) {
        case Problem::Missing: return "missing";
        case Problem::Locked: return "locked";
        case Problem::ReadOnly: return "read-only";
        case Problem::Damaged: return "damaged";
        case Problem::Newer: return "newer";
        case Problem::Unreachable: return "unreachable";
        case Problem::Conflict: return "conflict";
        case Problem::Exhausted: return "exhausted";
        case Problem::NotFound: return "not-found";
        case Problem::Invalid: return "invalid";
        case Problem::Retry: return "retry";
        case Problem::Failed: return "failed";
    }
    // Reached only by a value outside the enum; leaving out a default lets compilers warn when a
    // new Problem has no word.
    return "failed";
}

}  // namespace meshmark::registry
