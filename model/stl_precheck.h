// A guard run before VTK's STL reader sees a binary file, for the reading by
// VTK's readers alone (ReadPath::Vtk, the tests' reference). That reader
// reserves memory for the header's count before it reads a record, and when
// the reservation fails it throws std::bad_alloc out of its update (a VTK
// built without NDEBUG aborts there instead), so a count far beyond the data
// can end the process that reads the file. Where the reservation is one that
// any machine running the tests has, the file goes to the reader. The
// project's own readers (model/stl_reader.h) reserve by the bytes present
// and need no guard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace meshmark {

// The reservation may exceed what the file's whole records need by this much.
constexpr std::uint64_t kStlReservationSlack = std::uint64_t(1) << 30;

// What VTK's reader reserves per triangle: three corners of three floats, and
// an offset and three 64-bit ids.
constexpr std::uint64_t kVtkStlBytesPerTriangle = 3 * 3 * 4 + 4 * 8;

// The triangles VTK's reader reserves for: the larger of the header's count
// and the whole records, both taken as ints as it takes them (0 when neither
// is positive).
std::uint64_t VtkStlReservedTriangles(std::uint32_t count, std::uint64_t records);

// Why VTK's reader must not read a file of `fileBytes` bytes that begins
// with `leading` (its first bytes, at least the 84 of a binary header where
// the file has them), such as "its header counts 500,000,000 triangles,
// but its data holds 3,200"; empty when it may. ASCII files and binary files
// whose header is cut short always may: the reader reserves nothing for them.
std::string StlReservationProblem(std::string_view leading, std::uint64_t fileBytes);

// The same for the file at the path, opened once; empty too when it cannot
// be opened (the reader then reads nothing).
std::string StlFileProblem(const std::string& utf8Path);
bool StlFileIsSafe(const std::string& utf8Path);

}  // namespace meshmark
