// The exit statuses of the meshmark program, one per kind of failure; the
// words for the library's result codes come with them.
#pragma once

#include "analysis/result_meaning.h"

namespace meshmark::cli {

enum ExitStatus : int {
    kExitOk = 0,
    kExitRejected = 1,         // negative verdict: the code word was rejected
    kExitUsage = 2,            // bad arguments
    kExitTooFewPoints = 3,     // result -1: too few points, or an unreadable file
    kExitUnsupportedType = 4,  // result -2, or an output name extraction would not read
    kExitGroupingFailed = 5,   // result -4
    kExitInternal = 6,         // result -5, or an extraction process that died
    kExitRefused = 7,          // embed: the model cannot carry the mark
    kExitWriteFailed = 8,      // a file or folder could not be written
    kExitNotVerified = 9,      // embed: the written file does not read back
    kExitRegistry = 10,        // the registry cannot be used: locked, read-only, damaged, newer, unreachable
    kExitNoSuchCopy = 11,      // registry: no copy with that id
    kExitInterrupted = 130,
};

// The exit status for a result code of ExtractWatermarkFromModel96.
ExitStatus StatusOfResult(int code);

}  // namespace meshmark::cli
