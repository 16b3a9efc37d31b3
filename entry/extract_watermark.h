// One complete extraction run, in the order the exported function promises.
#pragma once

#include "include/meshmark.h"

namespace meshmark {

enum ResultCode : int {
    kResultPositive = MESHMARK_RESULT_POSITIVE,
    kResultNegative = MESHMARK_RESULT_NEGATIVE,
    kResultTooFewPoints = MESHMARK_RESULT_TOO_FEW_POINTS,
    kResultUnsupportedType = MESHMARK_RESULT_UNSUPPORTED_TYPE,
    kResultGroupingFailed = MESHMARK_RESULT_GROUPING_FAILED,
    kResultInternalError = MESHMARK_RESULT_INTERNAL_ERROR,
};

struct ReadingTrace;

// The result the export gives for a mesh that it loaded and read so.
int ResultOfReading(const ReadingTrace& reading);

// The body of ExtractWatermarkFromModel96; see meshmark.h for the contract.
int ExtractWatermark(const wchar_t* saveFile, wchar_t** outWatermark);

}  // namespace meshmark
