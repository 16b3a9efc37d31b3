// The run log and the two result files, written into the working directory.
// Each is created or truncated, written in text mode, and flushed after every
// line. A file that cannot be written loses its lines silently: the run and
// its result do not depend on it.
#pragma once

#include <fstream>
#include <string>

namespace meshmark {

// Writes "EXwatermark.txt" (the path twice, under two labels) and returns the
// open stream; the caller keeps it open until its run ends.
std::ofstream OpenRunLog(const std::string& utf8Path);

// Writes "EXresult.txt" (verdict, code word, watermark bits) and
// "SecExWm.txt" (the bits alone); both are closed on return.
void WriteResultFiles(bool verdict, const std::string& coded, const std::string& bits);

}  // namespace meshmark
