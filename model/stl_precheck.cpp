#include "model/stl_precheck.h"

#include "model/count_text.h"
#include "model/stl_format.h"
#include "platform/opened_file.h"

// Files whose data ends inside a record, as copies cut short and converters
// that write 26- or 38-byte records for points and lines do, are read by
// their whole records: the exact-merge locator keeps the misaligned garbage
// after a short record from making the merging quadratic.

namespace meshmark {

std::uint64_t VtkStlReservedTriangles(std::uint32_t count, std::uint64_t records) {
    // The reader takes the count as a signed int, and compares it with the
    // records cast to an int (which wraps above 2^31 - 1).
    const auto counted = static_cast<std::int32_t>(count);
    const auto whole = static_cast<std::int32_t>(static_cast<std::uint32_t>(records));
    const std::int32_t reserved = counted < whole ? whole : counted;
    return reserved > 0 ? static_cast<std::uint64_t>(reserved) : 0;
}

std::string StlReservationProblem(std::string_view leading, std::uint64_t fileBytes) {
    if (StlIsAscii(leading) || leading.size() < kStlHeaderBytes) return {};
    const std::uint32_t count = StlHeaderCount(reinterpret_cast<const unsigned char*>(leading.data()));
    const std::uint64_t records = StlWholeRecords(fileBytes);
    const std::uint64_t reserved = VtkStlReservedTriangles(count, records);
    const std::uint64_t needed = VtkStlReservedTriangles(0, records);
    if (reserved <= needed || (reserved - needed) * kVtkStlBytesPerTriangle <= kStlReservationSlack) return {};
    return "its header counts " + CountText(std::uint64_t{count}) + " triangles, but its data holds " +
           CountText(records);
}

std::string StlFileProblem(const std::string& utf8Path) {
    platform::OpenedFile file = platform::OpenedFile::Open(utf8Path);
    char leading[kStlDecidingBytes];
    const std::size_t got = file.Read(leading, sizeof leading);
    return StlReservationProblem(std::string_view(leading, got), file.SizeAtOpen());
}

bool StlFileIsSafe(const std::string& utf8Path) { return StlFileProblem(utf8Path).empty(); }

}  // namespace meshmark
