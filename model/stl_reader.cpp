#include "model/stl_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>
#include <vtksys/SystemTools.hxx>

#include "vtkExt/vtkExactMergePoints.h"

namespace meshmark {
namespace {

constexpr std::size_t kHeaderBytes = 84;  // 80 bytes of text, then the count
constexpr std::size_t kRecordBytes = 50;  // normal, three corners, attribute
constexpr std::size_t kRecordsPerRead = 1 << 14;

float LittleEndianFloat(const unsigned char* bytes) {
    const std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                               std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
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

    // Sized as VTK's reader sizes them, by the records the file's length
    // holds (a device reports none): half its corners.
    const unsigned long length = vtksys::SystemTools::FileLength(utf8Path);
    const vtkIdType expectedPoints =
        length > kHeaderBytes ? static_cast<vtkIdType>((length - kHeaderBytes) / kRecordBytes * 3 / 2) : 0;
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    points->Allocate(expectedPoints);
    auto locator = vtkSmartPointer<vtkExactMergePoints>::New();
    const double noBounds[6] = {0, 0, 0, 0, 0, 0};  // the locator needs none
    locator->InitPointInsertion(points, noBounds, expectedPoints);
    auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
    offsets->InsertNextValue(0);

    // Whole records only, as the reader reads them; the worst case is the
    // locator's, per corner.
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRecordsPerRead * kRecordBytes]);
    std::size_t held = 0;
    for (;;) {
        const std::size_t got =
            std::fread(buffer.get() + held, 1, kRecordsPerRead * kRecordBytes - held, file.get());
        held += got;
        const std::size_t records = held / kRecordBytes;
        for (std::size_t r = 0; r < records; ++r) {
            const unsigned char* corner = buffer.get() + r * kRecordBytes + 12;  // after the normal
            vtkIdType ids[3];
            for (vtkIdType& id : ids) {
                const double x[3] = {LittleEndianFloat(corner), LittleEndianFloat(corner + 4),
                                     LittleEndianFloat(corner + 8)};
                locator->InsertUniquePoint(x, id);
                corner += 12;
            }
            if (ids[0] != ids[1] && ids[0] != ids[2] && ids[1] != ids[2]) {
                for (vtkIdType id : ids) connectivity->InsertNextValue(id);
                offsets->InsertNextValue(connectivity->GetNumberOfValues());
            }
        }
        const std::size_t used = records * kRecordBytes;
        std::memmove(buffer.get(), buffer.get() + used, held - used);
        held -= used;
        if (got == 0) break;
    }

    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity);
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->Squeeze();
    return mesh;
}

}  // namespace meshmark
