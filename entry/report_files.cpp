#include "entry/report_files.h"

namespace meshmark {
namespace {

#ifdef _WIN32
constexpr const char* kRunLogName = ".\\EXwatermark.txt";
constexpr const char* kResultName = ".\\EXresult.txt";
#else
constexpr const char* kRunLogName = "./EXwatermark.txt";
constexpr const char* kResultName = "./EXresult.txt";
#endif
constexpr const char* kBitsName = "SecExWm.txt";

// Each line goes to disk as it is written, so a crash of the host after it
// still leaves the line behind.
void WriteLine(std::ofstream& file, const std::string& label, const std::string& text) {
    file << label << text << '\n' << std::flush;
}

}  // namespace

std::ofstream OpenRunLog(const std::string& utf8Path) {
    std::ofstream log(kRunLogName, std::ios::out | std::ios::trunc);
    WriteLine(log, "dll接收参数：    saveFile：", utf8Path);
    WriteLine(log, "path：", utf8Path);
    return log;
}

void WriteResultFiles(bool verdict, const std::string& coded, const std::string& bits) {
    std::ofstream result(kResultName, std::ios::out | std::ios::trunc);
    WriteLine(result, verdict ? "true" : "false", "");
    WriteLine(result, "hamwatermark:", coded);
    WriteLine(result, "exwm:", bits);
    std::ofstream bitsOnly(kBitsName, std::ios::out | std::ios::trunc);
    WriteLine(bitsOnly, "", bits);
}

}  // namespace meshmark
