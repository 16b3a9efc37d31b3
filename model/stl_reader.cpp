#include "model/stl_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>
#include <vtksys/SystemTools.hxx>

#include "vtkExt/exact_point_table.h"

namespace meshmark {
namespace {

constexpr std::size_t kHeaderBytes = 84;  // 80 bytes of text, then the count
constexpr std::size_t kRecordBytes = 50;  // normal, three corners, attribute
constexpr std::size_t kRecordsPerRead = 1 << 14;
constexpr std::size_t kMaxReservedRecords = std::size_t(1) << 22;

// A corner's coordinate as VTK's reader stores it: it passes through a
// double, which makes a signalling NaN quiet.
float LittleEndianFloat(const unsigned char* bytes) {
    std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                         std::uint32_t{bytes[3]} << 24;
    const bool isNaN = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
    if (isNaN) bits |= 0x00400000u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

vtkSmartPointer<vtkPolyData> ReadBinaryStl(const std::string& utf8Path) {
    if (vtksys::SystemTools::DetectFileType(utf8Path.c_str()) == vtksys::SystemTools::FileTypeText) return nullptr;
    const std::unique_ptr<std::FILE, FileCloser> file(vtksys::SystemTools::Fopen(utf8Path, "rb"));
    if (file == nullptr) return nullptr;
    unsigned char header[kHeaderBytes];
    if (std::fread(header, 1, kHeaderBytes, file.get()) != kHeaderBytes) return nullptr;

    // Room for the records the file's length holds (a device reports none),
    // up to a bound: a sparse file can claim any length.
    const unsigned long length = vtksys::SystemTools::FileLength(utf8Path);
    const std::size_t expectedRecords = length > kHeaderBytes ? (length - kHeaderBytes) / kRecordBytes : 0;
    // Every corner first, then one sort-based merge: its passes run through
    // memory in order whatever the order of the facets, where filing corner
    // after corner in a hash table missed the cache twice per corner.
    std::vector<float> corners;
    corners.reserve(std::min<std::size_t>(expectedRecords, kMaxReservedRecords) * 9);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRecordsPerRead * kRecordBytes]);
    std::size_t held = 0;
    for (;;) {
        // Whole records only, as VTK's reader reads them.
        const std::size_t got =
            std::fread(buffer.get() + held, 1, kRecordsPerRead * kRecordBytes - held, file.get());
        held += got;
        const std::size_t records = held / kRecordBytes;
        for (std::size_t r = 0; r < records; ++r) {
            const unsigned char* corner = buffer.get() + r * kRecordBytes + 12;  // after the normal
            for (int value = 0; value < 9; ++value) corners.push_back(LittleEndianFloat(corner + 4 * value));
        }
        const std::size_t used = records * kRecordBytes;
        std::memmove(buffer.get(), buffer.get() + used, held - used);
        held -= used;
        if (got == 0) break;
    }
    const std::size_t cornerCount = corners.size() / 3;
    std::vector<float> merged;
    std::vector<std::int64_t> ids;
    MergeExactPoints(corners.data(), cornerCount, merged, ids);
    std::vector<float>().swap(corners);
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(static_cast<vtkIdType>(merged.size() / 3));
    std::copy(merged.begin(), merged.end(), vtkFloatArray::SafeDownCast(points->GetData())->GetPointer(0));
    std::vector<float>().swap(merged);

    // Facets with two equal corners are dropped, their corners kept as points.
    const std::size_t facets = cornerCount / 3;
    auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
    offsets->SetNumberOfValues(static_cast<vtkIdType>(facets) + 1);
    connectivity->SetNumberOfValues(static_cast<vtkIdType>(cornerCount));
    vtkTypeInt64* const offsetValues = offsets->GetPointer(0);
    vtkTypeInt64* const cornerIds = connectivity->GetPointer(0);
    std::size_t kept = 0;
    offsetValues[0] = 0;
    for (std::size_t f = 0; f < facets; ++f) {
        const std::int64_t a = ids[3 * f], b = ids[3 * f + 1], c = ids[3 * f + 2];
        if (a == b || a == c || b == c) continue;
        cornerIds[3 * kept] = a;
        cornerIds[3 * kept + 1] = b;
        cornerIds[3 * kept + 2] = c;
        ++kept;
        offsetValues[kept] = static_cast<vtkTypeInt64>(3 * kept);
    }
    offsets->SetNumberOfValues(static_cast<vtkIdType>(kept) + 1);
    connectivity->SetNumberOfValues(static_cast<vtkIdType>(3 * kept));

    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity);
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->Squeeze();
    return mesh;
}

}  // namespace meshmark
