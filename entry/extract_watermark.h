// One complete extraction run, in the order the exported function promises.
#pragma once

namespace meshmark {

enum ResultCode : int {
    kResultPositive = 1,
    kResultNegative = 0,
    kResultTooFewPoints = -1,
    kResultUnsupportedType = -2,
    kResultGroupingFailed = -4,
    kResultInternalError = -5,
};

// The body of ExtractWatermarkFromModel96; see meshmark.h for the contract.
int ExtractWatermark(const wchar_t* saveFile, wchar_t** outWatermark);

}  // namespace meshmark
