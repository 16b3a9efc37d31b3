// A guard run before VTK's STL reader sees a file: binary files whose header
// claims triangles their data does not hold in whole records are refused,
// because that reader can take hours over some of them or abort the process.
#pragma once

#include <string>

namespace meshmark {

// False for a binary STL (as VTK's reader classifies it) whose data stops
// short of its header's triangle count partway through a 50-byte record, or
// whose count exceeds its whole records by more than kStlCountSlack. Every
// other file, ASCII or binary, is left to the reader, which handles it.
bool StlFileIsSafe(const std::string& utf8Path);

// Why StlFileIsSafe refuses the file ("the data ends 1,404 bytes short of its
// 871,414 triangles"); empty when it passes.
std::string StlFileProblem(const std::string& utf8Path);

// A count may overstate the records by this many triangles: files with a
// wrong count are common, and the reader reads every whole record anyway.
constexpr unsigned kStlCountSlack = 1u << 20;

}  // namespace meshmark
