// VTK's reading of an ASCII STL file, without its copy of every corner.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

// The mesh of the text of `stream` (the file from its start, in the mode VTK's
// reader opens it with), read as that reader reads it: fgets lines, the
// first word of each lower-cased, "solid", optional "color" lines, "facet",
// "outer", three "vertex" lines, "endloop", "endfacet", then another facet or
// "endsolid", and another solid or the end of the file. Null, after an error
// reported as the reader reports it, for text it refuses: it then outputs
// nothing. `fileBytes` bounds the reservations; `name` is for messages.
vtkSmartPointer<vtkPolyData> ReadAsciiStl(std::FILE* stream, std::uint64_t fileBytes, const std::string& name);

}  // namespace meshmark
