// The measured work, each run in a child of its own (see child_run.h) on one
// model file. Times are seconds of the steady clock; memory is the child's
// peak resident set during the measured work.
#pragma once

#include <string>

#include "bench/child_run.h"
#include "model/model_type.h"

namespace meshmark::bench {

// Reading the file's bytes, 1 MiB at a time: the physical floor.
Sample MeasureFileBytes(const std::string& path);

// VTK's own reader for the type (vtkOBJReader for OBJ) and vtkCleanPolyData,
// as the floor that the chosen dependency sets.
Sample MeasureVtkReadAndClean(const std::string& path, ModelType type);

// The library's stages one after the other, as the exported call runs them,
// with the report files written into the current directory.
Sample MeasureStages(const std::string& path, ModelType type);

// The whole exported call, through the shared library loaded as a host loads it.
Sample MeasureExportedCall(const std::string& library, const std::string& path);

// The thread counts the call is timed on, beside its default.
constexpr unsigned kCallThreadCounts[] = {1, 2, 4, 8};

// The field of the call's time on one of kCallThreadCounts.
Field CallOnThreadsField(unsigned threads);

// The whole exported call with MESHMARK_THREADS set to `threads` in the
// child, its time in CallOnThreadsField(threads) alone.
Sample MeasureExportedCallOnThreads(const std::string& library, const std::string& path, unsigned threads);

// model::ReadMesh by VTK's readers only (ReadPath::Vtk), the path the fast
// readers replace.
Sample MeasureVtkPathRead(const std::string& path, ModelType type);

// The pre-check that reading runs before VTK's reader (PLY and STL).
Sample MeasurePreCheck(const std::string& path, ModelType type);

// Our OBJ reader alone, without the checks that reading adds after it.
Sample MeasureObjReader(const std::string& path);

// tinyobjloader parsing the file (no triangulation, as our reader keeps
// polygons).
Sample MeasureTinyObj(const std::string& path);

}  // namespace meshmark::bench
