/*
 * Maps each result constant of the export to a fixed English phrase, with a fallback for other
 * integers.
 */
#include "analysis/result_meaning.h"

#include "entry/extract_watermark.h"

namespace meshmark {

std::string MeaningOfResult(int code) {
    switch (code) {
        case kResultPositive: return "the watermark was read (positive verdict)";
        case kResultNegative: return "the code word was rejected (negative verdict)";
        // Two causes share this code, so the phrase names both. The 40000 is literal text and does
        // not follow a changed limit.
        case kResultTooFewPoints: return "40000 points or fewer after cleaning, or the file cannot be read";
        case kResultUnsupportedType: return "unsupported file type (the name must end in OBJ/obj, STL/stl or PLY/ply)";
        case kResultGroupingFailed: return "the faces could not be grouped";
        case kResultInternalError: return "out of memory or an internal failure of the library";
        default: return "unknown result code";
    }
}

}  // namespace meshmark
