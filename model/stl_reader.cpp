#include "model/stl_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>
#include <vtksys/SystemTools.hxx>

#include "model/float_through_double.h"
#include "model/growing_array.h"
#include "vtkExt/exact_point_table.h"

namespace meshmark {
namespace {

constexpr std::size_t kHeaderBytes = 84;  // 80 bytes of text, then the count
constexpr std::size_t kRecordBytes = 50;  // normal, three corners, attribute
constexpr std::size_t kRecordsPerRead = 1 << 14;
constexpr std::size_t kMaxReservedRecords = std::size_t(1) << 24;

// A corner's coordinate as VTK's reader stores it, through a double.
float LittleEndianFloat(const unsigned char* bytes) {
    return FloatOfBitsThroughDouble(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                    std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

constexpr std::size_t kRecentSlots = 1 << 15;

// The slot of a point in the cache of recent points; a hit is then compared
// as the table compares (a NaN equals nothing).
std::size_t RecentSlot(const float p[3]) {
    std::uint32_t bits[3];
    std::memcpy(bits, p, sizeof bits);
    const std::uint32_t h = bits[0] * 0x9E3779B1u ^ bits[1] * 0x85EBCA77u ^ bits[2] * 0xC2B2AE3Du;
    return (h ^ h >> 15) & (kRecentSlots - 1);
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
    Growing<float> merged;  // the coordinates of the points, in order
    merged.Reserve(expectedRecords / 2 * 3);
    Growing<vtkTypeInt64> connectivity;
    connectivity.Reserve(expectedRecords * 3);
    ExactPointTable<float> table(expectedRecords / 2);
    std::vector<vtkTypeInt64> recentIds(kRecentSlots, -1);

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
                // Neighbouring facets share corners: a point seen lately is
                // found in a small cache before the table, which misses the
                // processor's caches on a large model. Points are filed once
                // each, so an equal point found there has the table's id.
                vtkTypeInt64& recent = recentIds[RecentSlot(p)];
                const float* seen = recent >= 0 ? merged.Data() + 3 * recent : nullptr;
                if (seen != nullptr && seen[0] == p[0] && seen[1] == p[1] && seen[2] == p[2]) {
                    id = recent;
                    continue;
                }
                const auto next = static_cast<vtkTypeInt64>(merged.Size() / 3);
                id = table.FindOrFile(p, table.Hash(p), next);
                if (id == next) {
                    float* at = merged.Extend(3);
                    if (at == nullptr) throw std::bad_alloc();
                    std::copy(p, p + 3, at);
                }
                recent = id;
            }
            if (ids[0] == ids[1] || ids[0] == ids[2] || ids[1] == ids[2]) continue;
            vtkTypeInt64* at = connectivity.Extend(3);
            if (at == nullptr) throw std::bad_alloc();
            std::copy(ids, ids + 3, at);
        }
        const std::size_t used = records * kRecordBytes;
        std::memmove(buffer.get(), buffer.get() + used, held - used);
        held -= used;
        if (got == 0) break;
    }
    table.Reset(0);

    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(merged.Release<vtkFloatArray>(3));
    const std::size_t facets = connectivity.Size() / 3;
    auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    offsets->SetNumberOfValues(static_cast<vtkIdType>(facets) + 1);
    vtkTypeInt64* const offsetValues = offsets->GetPointer(0);
    for (std::size_t f = 0; f <= facets; ++f) offsetValues[f] = static_cast<vtkTypeInt64>(3 * f);

    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity.Release<vtkTypeInt64Array>(1));
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->Squeeze();
    return mesh;
}

}  // namespace meshmark
