/* meshmark_api: reads and writes the 96-bit watermark of triangle meshes
 * (OBJ, STL, PLY) without the side effects of the export of meshmark.h: no
 * report file is written and nothing goes to the console. A library of its
 * own beside the export: libmeshmark_api.so, meshmark_api.dll.
 *
 * Paths are zero-terminated UTF-8; their last three bytes choose the reader
 * (OBJ/obj, STL/stl, PLY/ply), as for the export. VTK's own messages about
 * a damaged file are kept from the console: loading turns VTK's log to
 * standard error off for the process. Calls must not overlap: loading
 * collects VTK's messages in the process-wide output window.
 *
 * Every result comes back as one block that the caller owns and releases
 * with the matching free function; its strings live inside the block, are
 * never null, and are empty where there is nothing to say. */
#ifndef MESHMARK_API_H
#define MESHMARK_API_H

#include "meshmark.h" /* MESHMARK_RESULT_* */

#if defined(_WIN32)
#  if defined(MESHMARK_BUILDING_API)
#    define MESHMARK_API_FUNCTION __declspec(dllexport)
#  else
#    define MESHMARK_API_FUNCTION __declspec(dllimport)
#  endif
#else
#  define MESHMARK_API_FUNCTION __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What reading a model found. */
typedef struct meshmark_reading {
    int result;                 /* MESHMARK_RESULT_*: what ExtractWatermarkFromModel96 gives */
    int verdict;                /* 1 when the code word passed its checks, perhaps repaired; else 0 */
    const char* bits;           /* on a positive verdict the 96 characters '0', '1', 'X'; else "" */
    const char* text;           /* the bits as the text `meshmark embed --text` writes, when they are one */
    const char* diagnosis;      /* "marked", "repaired", "reversed", "turned by one", "turned by two",
                                   "reversed or turned by one", "damaged", "not marked",
                                   "too few faces", "grouping failed", "no reference point",
                                   "too few points", "unreadable" or "unsupported type" */
    const char* diagnosis_text; /* the diagnosis in a sentence */
    const char* stopped_at;     /* where loading stopped: "type", "file", "reading", "cleaning"; or "" */
    const char* problem;        /* why it stopped there ("no such file", "damaged: ..."); or "" */
    int marked;                 /* 1 when the model as it stands carries a mark: a positive verdict whose bits
                                   are not all '0' or all '1', groups that decide more clearly than chance, and
                                   no corner permutation that explains the model better; else 0 */
} meshmark_reading;

/* Reads the mark of the model file `utf8_path` as the export reads it.
 *
 * On return `*out_reading` holds a reading owned by the caller, to be
 * released with meshmark_free_reading, or null when the result is
 * MESHMARK_RESULT_INTERNAL_ERROR. The result is the reading's own `result`:
 *    MESHMARK_RESULT_POSITIVE, _NEGATIVE, _TOO_FEW_POINTS (also an
 *    unreadable file: `problem` says why), _UNSUPPORTED_TYPE (also a null
 *    `utf8_path`), _GROUPING_FAILED, as the export gives them;
 *    MESHMARK_RESULT_INTERNAL_ERROR: out of memory or an internal failure,
 *    no reading. A null `out_reading` returns it and touches nothing. */
MESHMARK_API_FUNCTION int meshmark_read(const char* utf8_path, meshmark_reading** out_reading);

/* Releases a reading of meshmark_read; null is a no-op. */
MESHMARK_API_FUNCTION void meshmark_free_reading(meshmark_reading* reading);

/* Every stage of the reading of `utf8_path`, as the JSON object
 * `meshmark inspect --json` prints for it (UTF-8, one line).
 *
 * On return `*out_json` holds a string owned by the caller, to be released
 * with meshmark_free_string, or null when the result is
 * MESHMARK_RESULT_INTERNAL_ERROR. The result is the object's "code": one of
 * the MESHMARK_RESULT_* the export gives; MESHMARK_RESULT_INTERNAL_ERROR for
 * a failure of the library itself, or a null `out_json`, which is not
 * touched. A null `utf8_path` reads as an unsupported type. */
MESHMARK_API_FUNCTION int meshmark_inspect_json(const char* utf8_path, char** out_json);

/* Releases a string of meshmark_inspect_json; null is a no-op. */
MESHMARK_API_FUNCTION void meshmark_free_string(char* text);

/* The results of meshmark_mark_file: the exit statuses of `meshmark embed`. */
#define MESHMARK_MARK_WRITTEN 0          /* written, and it reads back */
#define MESHMARK_MARK_BAD_ARGUMENTS 2    /* no mark or both, bits that are not 96 '0'/'1', a text that is not
                                            1 to 12 ASCII characters, a null path or out pointer */
#define MESHMARK_MARK_UNREADABLE 3       /* the input cannot be read, or keeps 40000 points or fewer */
#define MESHMARK_MARK_UNSUPPORTED_TYPE 4 /* a name extraction does not read, or an output of another type */
#define MESHMARK_MARK_INTERNAL_ERROR 6   /* out of memory or an internal failure */
#define MESHMARK_MARK_REFUSED 7          /* the model cannot carry the mark, or already carries one */
#define MESHMARK_MARK_WRITE_FAILED 8     /* the output cannot be written */
#define MESHMARK_MARK_NOT_VERIFIED 9     /* the marked file does not read back: nothing was written */

/* Flags of meshmark_mark_file. */
#define MESHMARK_MARK_REPLACE 1u /* mark a model that already reads as marked, replacing its mark */

/* What marking a file did. Counts are 0 for the steps it did not reach. */
typedef struct meshmark_marking {
    int result;                /* MESHMARK_MARK_* */
    const char* reason;        /* why the output was not written; "" when it was */
    const char* bits;          /* the 96 bits of the mark */
    const char* code_word;     /* the 103-character code word they make */
    const char* held_bits;     /* the bits the input read as before, when it read as marked */
    const char* format;        /* the file's format: "OBJ", "PLY binary little-endian", "STL ASCII", ... */
    long long face_records;    /* face records of the file */
    long long rotated_records; /* those whose corner order was turned: the only bytes that change */
    long long tied_points;     /* points of the highest valence */
    long long marked_points;   /* the points marked around: every tied one */
    int valence;               /* the highest valence */
    int smallest_margin;       /* votes to spare in the tightest group */
    int verified;              /* 1 when the written file read back */
    int read_back_result;      /* with MESHMARK_MARK_WRITTEN or _NOT_VERIFIED, the MESHMARK_RESULT_* of
                                  reading the written file as the export does (_TOO_FEW_POINTS when it
                                  does not load); else 0 */
    const char* read_back_bits; /* the bits it read back on a positive verdict */
} meshmark_marking;

/* Writes `utf8_output`: the model `utf8_input` with the mark `bits` (96
 * characters '0' or '1') or `text` (1 to 12 ASCII characters, 8 bits each)
 * in the corner order of its face records, every other byte copied through.
 * Give exactly one of `bits` and `text`; the other is null. The output has
 * the input's type (converting is the command's: `meshmark embed`); it may
 * name the input, which is then replaced. The file is written under a
 * temporary name beside the output, read back as the export reads it, and
 * only then renamed onto the output: on any failure the output and the
 * input are as they were. `flags`: 0, or MESHMARK_MARK_REPLACE.
 *
 * On return `*out_marking` holds a report owned by the caller, to be
 * released with meshmark_free_marking, or null when the result is
 * MESHMARK_MARK_INTERNAL_ERROR. The result is the report's own `result`, one
 * of MESHMARK_MARK_*; a null `out_marking` returns
 * MESHMARK_MARK_BAD_ARGUMENTS and touches nothing. */
MESHMARK_API_FUNCTION int meshmark_mark_file(const char* utf8_input, const char* utf8_output, const char* bits,
                                             const char* text, unsigned flags, meshmark_marking** out_marking);

/* Releases a report of meshmark_mark_file; null is a no-op. */
MESHMARK_API_FUNCTION void meshmark_free_marking(meshmark_marking* marking);

/* How many threads a call may use from now on; 0 (the default) leaves it to
 * the environment variable MESHMARK_THREADS, else the hardware's threads up
 * to 8. At most 64. The answers do not depend on it; threads are started by
 * a call and ended before it returns. */
MESHMARK_API_FUNCTION void meshmark_set_threads(unsigned count);

#ifdef __cplusplus
}
#endif

#endif /* MESHMARK_API_H */
