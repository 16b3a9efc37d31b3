/* meshmark: reads the 96-bit watermark hidden in a triangle mesh (OBJ, STL, PLY).
 *
 * Calls must not overlap: every call writes the same report files into the
 * process's working directory and writes to the console streams. */
#ifndef MESHMARK_H
#define MESHMARK_H

#include <wchar.h>

#if defined(_WIN32)
#  if defined(MESHMARK_BUILDING_LIBRARY)
#    define MESHMARK_API __declspec(dllexport)
#  else
#    define MESHMARK_API __declspec(dllimport)
#  endif
#else
#  define MESHMARK_API __attribute__((visibility("default")))
#endif

/* The results of ExtractWatermarkFromModel96. */
#define MESHMARK_RESULT_POSITIVE 1
#define MESHMARK_RESULT_NEGATIVE 0
#define MESHMARK_RESULT_TOO_FEW_POINTS (-1)
#define MESHMARK_RESULT_UNSUPPORTED_TYPE (-2)
#define MESHMARK_RESULT_GROUPING_FAILED (-4)
#define MESHMARK_RESULT_INTERNAL_ERROR (-5)

#ifdef __cplusplus
extern "C" {
#endif

/* Extracts the watermark of the model file `saveFile` (a zero-terminated wide
 * path, absolute or relative to the working directory; its last three
 * characters choose the reader: OBJ/obj, STL/stl or PLY/ply).
 *
 * `*outWatermark` is overwritten without being read. On return it holds a
 * string owned by the caller, to be released with FreeWatermarkString96, or
 * null:
 *    1  MESHMARK_RESULT_POSITIVE, positive verdict: the 96 watermark
 *       characters ('0', '1', 'X'); the one-character string "s" if they
 *       could not be converted
 *    0  MESHMARK_RESULT_NEGATIVE, negative verdict (the code word was
 *       rejected): null
 *   -1  MESHMARK_RESULT_TOO_FEW_POINTS, fewer than 40001 points after
 *       cleaning, or an unreadable file: "s"
 *   -2  MESHMARK_RESULT_UNSUPPORTED_TYPE, unsupported file type (a null
 *       `saveFile` included): "s"
 *   -4  MESHMARK_RESULT_GROUPING_FAILED, the faces could not be grouped: "s"
 *   -5  MESHMARK_RESULT_INTERNAL_ERROR, out of memory or an internal failure:
 *       "s", or null if even that could not be made; with a null
 *       `outWatermark`, nothing is touched
 *
 * Writes "EXwatermark.txt" on every call, and "EXresult.txt" and
 * "SecExWm.txt" on calls that return 1 or 0. */
MESHMARK_API int ExtractWatermarkFromModel96(const wchar_t* saveFile, wchar_t** outWatermark);

/* Releases a string that ExtractWatermarkFromModel96 returned; null is a no-op. */
MESHMARK_API void FreeWatermarkString96(wchar_t* watermark);

#ifdef __cplusplus
}
#endif

#endif /* MESHMARK_H */
