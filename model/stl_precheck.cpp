#include "model/stl_precheck.h"

#include <cstdint>
#include <cstdio>

#include <vtksys/SystemTools.hxx>

#include "model/count_text.h"

// The reader reserves memory for the larger of the count and the records
// before reading (for about 70 bytes a triangle); a count far beyond the data
// makes it reserve gigabytes, and it aborts with std::bad_alloc when that
// fails. Files whose data ends inside a record, as copies cut short and
// converters that write 26- or 38-byte records for points and lines do, are
// read by their whole records: the exact-merge locator keeps the misaligned
// garbage after a short record from making the merging quadratic.

namespace meshmark {
namespace {

constexpr std::uint64_t kHeaderBytes = 84;  // 80 bytes of text, then the count
constexpr std::uint64_t kRecordBytes = 50;

}  // namespace

std::string StlFileProblem(const std::string& utf8Path) {
    // The reader decides between its two parsers the same way; the ASCII one
    // reads line by line and stops at the first error.
    if (vtksys::SystemTools::DetectFileType(utf8Path.c_str()) == vtksys::SystemTools::FileTypeText) return {};

    std::FILE* file = vtksys::SystemTools::Fopen(utf8Path, "rb");
    if (file == nullptr) return {};  // the reader reports it and reads nothing
    unsigned char header[kHeaderBytes];
    const bool complete = std::fread(header, 1, kHeaderBytes, file) == kHeaderBytes;
    std::fclose(file);
    if (!complete) return {};  // the reader stops at a short header by itself

    const std::uint32_t count = std::uint32_t{header[80]} | std::uint32_t{header[81]} << 8 |
                                std::uint32_t{header[82]} << 16 | std::uint32_t{header[83]} << 24;
    const std::uint64_t dataBytes = vtksys::SystemTools::FileLength(utf8Path) - kHeaderBytes;
    const std::uint64_t records = dataBytes / kRecordBytes;
    // The reader takes the count as a signed int and ignores it when negative.
    const auto reserved = static_cast<std::int32_t>(count);
    if (reserved <= 0 || static_cast<std::uint64_t>(reserved) <= records + kStlCountSlack) return {};
    return "its header counts " + CountText(std::uint64_t{count}) + " triangles, but its data holds " +
           CountText(records);
}

bool StlFileIsSafe(const std::string& utf8Path) { return StlFileProblem(utf8Path).empty(); }

}  // namespace meshmark
