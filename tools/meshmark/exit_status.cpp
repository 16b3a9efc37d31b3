/*
 * Translates the library's result codes into the program's exit statuses; a code with no case of
 * its own counts as an internal failure, kExitInternal.
 */
#include "tools/meshmark/exit_status.h"

#include "entry/extract_watermark.h"

namespace meshmark::cli {

ExitStatus StatusOfResult(int code) {
    switch (code) {
        case kResultPositive: return kExitOk;
        case kResultNegative: return kExitRejected;
        case kResultTooFewPoints: return kExitTooFewPoints;
        case kResultUnsupportedType: return kExitUnsupportedType;
        case kResultGroupingFailed: return kExitGroupingFailed;
        default: return kExitInternal;
    }
}

}  // namespace meshmark::cli
