// The one error every registry operation throws: what is wrong, and with
// which registry (its path, or its URL without the password).
#pragma once

#include <stdexcept>
#include <string>

namespace meshmark::registry {

enum class Problem {
    Missing,      // nothing recorded there yet (a reading never creates a registry)
    Locked,       // another process held it for longer than the wait
    ReadOnly,     // it may be read but not written
    Damaged,      // not a registry, or a damaged one
    Newer,        // made by a newer meshmark, with a schema this one does not know
    Unreachable,  // the server or file cannot be reached or opened
    Conflict,     // given bits clash with a recorded copy
    Exhausted,    // no fresh bits were found in the bounded number of draws
    NotFound,     // no copy with that id
    Invalid,      // a request the registry refuses (empty recipient, bad hash, ...)
    Retry,        // a concurrent writer won: the whole transaction may be tried again
    Failed,       // any other failure of the database
};

class RegistryError : public std::runtime_error {
public:
    // `registry`: the name to show; `detail`: what is wrong, in words.
    RegistryError(Problem problem, const std::string& registry, const std::string& detail);

    Problem problem() const { return problem_; }
    const std::string& registry() const { return registry_; }
    const std::string& detail() const { return detail_; }

private:
    Problem problem_;
    std::string registry_, detail_;
};

// A word for the problem, as the command's JSON names it ("locked", ...).
const char* ProblemName(Problem problem);

}  // namespace meshmark::registry
