// A guard run before VTK's STL reader sees a file: binary files whose header
// claims far more triangles than their data holds are refused, because that
// reader reserves memory for the claimed count first and aborts the process
// when the reservation fails. Binary files read by the project's own reader
// (model/stl_reader.h) need no guard: it reserves by the bytes present.
#pragma once

#include <string>

namespace meshmark {

// False for a binary STL (as VTK's reader classifies it) whose count exceeds
// its whole records by more than kStlCountSlack. Every other file, ASCII or
// binary, is left to the reader, which reads every whole record and ignores
// a cut-off last one.
bool StlFileIsSafe(const std::string& utf8Path);

// Why StlFileIsSafe refuses the file ("its header counts 5,000,000
// triangles, but its data holds 3,200"); empty when it passes.
std::string StlFileProblem(const std::string& utf8Path);

// A count may overstate the records by this many triangles: files with a
// wrong count are common, and the reservation for that many is small.
constexpr unsigned kStlCountSlack = 1u << 20;

}  // namespace meshmark
