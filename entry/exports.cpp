// The library's exported functions: the only symbols visible from outside.
#include "include/meshmark.h"

#include "entry/extract_watermark.h"

extern "C" {

MESHMARK_API int ExtractWatermarkFromModel96(const wchar_t* saveFile, wchar_t** outWatermark) {
    return meshmark::ExtractWatermark(saveFile, outWatermark);
}

MESHMARK_API void FreeWatermarkString96(wchar_t* watermark) { delete[] watermark; }

}
