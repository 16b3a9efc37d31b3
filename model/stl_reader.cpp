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
    const std::size_t expectedRecords =
        std::min<std::size_t>(length > kHeaderBytes ? (length - kHeaderBytes) / kRecordBytes : 0, kMaxReservedRecords);
    // A closed surface has about half as many points as facets.
    std::vector<float> merged;
    merged.reserve(expectedRecords / 2 * 3);
    std::vector<vtkTypeInt64> cornerIds;
    cornerIds.reserve(expectedRecords * 3);
    ExactPointTable<float> table(expectedRecords / 2);
    auto stored = [&merged](std::int64_t id, float out[3]) { std::memcpy(out, merged.data() + 3 * id, 3 * sizeof(float)); };

    // Corners merged as they come, in the order of the file, as the reader's
    // locator merges them; a facet with two equal corners is dropped, its
    // corners kept as points.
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
            vtkTypeInt64 ids[3];
            for (vtkTypeInt64& id : ids) {
                const float p[3] = {LittleEndianFloat(corner), LittleEndianFloat(corner + 4),
                                    LittleEndianFloat(corner + 8)};
                corner += 12;
                id = table.Find(p, stored);
                if (id >= 0) continue;
                id = static_cast<vtkTypeInt64>(merged.size() / 3);
                merged.insert(merged.end(), p, p + 3);
                table.File(id, stored);
            }
            if (ids[0] != ids[1] && ids[0] != ids[2] && ids[1] != ids[2]) cornerIds.insert(cornerIds.end(), ids, ids + 3);
        }
        const std::size_t used = records * kRecordBytes;
        std::memmove(buffer.get(), buffer.get() + used, held - used);
        held -= used;
        if (got == 0) break;
    }
    table = ExactPointTable<float>();

    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(static_cast<vtkIdType>(merged.size() / 3));
    std::copy(merged.begin(), merged.end(), vtkFloatArray::SafeDownCast(points->GetData())->GetPointer(0));
    std::vector<float>().swap(merged);

    const std::size_t facets = cornerIds.size() / 3;
    auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    offsets->SetNumberOfValues(static_cast<vtkIdType>(facets) + 1);
    vtkTypeInt64* const offsetValues = offsets->GetPointer(0);
    for (std::size_t f = 0; f <= facets; ++f) offsetValues[f] = static_cast<vtkTypeInt64>(3 * f);
    auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
    connectivity->SetNumberOfValues(static_cast<vtkIdType>(cornerIds.size()));
    std::copy(cornerIds.begin(), cornerIds.end(), connectivity->GetPointer(0));

    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity);
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->Squeeze();
    return mesh;
}

}  // namespace meshmark
