/*
 * Turns an opened STL file into a mesh by one of two paths, chosen from its leading bytes, which
 * are read first and then rewound over so that the chosen path starts at byte 0. The binary path
 * decodes records in blocks and hands their corners to a StlMeshBuilder, which merges them in file
 * order. The ASCII path gives the opening up to a C stream. A failure on either path shows as a
 * null mesh in the result.
 */
#include "model/stl_reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "model/reader_error.h"
#include "model/stl_ascii_reader.h"
#include "model/stl_format.h"
#include "model/stl_mesh_builder.h"

namespace meshmark {
namespace {

constexpr std::size_t kRecordsPerRead = 1 << 14;

// The records of a binary file after its header, as VTK's reader reads them:
// whole records only, to the end of the file.
vtkSmartPointer<vtkPolyData> ReadBinaryStl(platform::OpenedFile& file, const std::string& name) {
    unsigned char header[kStlHeaderBytes];
    if (file.Read(header, kStlHeaderBytes) != kStlHeaderBytes) {
        ReportReadError(__FILE__, __LINE__,
                        "STLReader error reading file: " + name + " Premature EOF while reading header.");
        return nullptr;
    }
    StlMeshBuilder mesh(static_cast<std::size_t>(StlWholeRecords(file.SizeAtOpen())));
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRecordsPerRead * kStlRecordBytes]);
    const std::unique_ptr<float[]> corners(new float[kRecordsPerRead * 9]);
    std::size_t held = 0;
    for (;;) {
        // A read may end inside a record, so new bytes go after the held ones: 120 bytes make 2
        // records, and the 20 left over move to the front for the next read to complete. Fewer
        // than 50 bytes are ever held here, so the request is never empty and a result of 0 means
        // no more data, not a full buffer.
        const std::size_t got = file.Read(buffer.get() + held, kRecordsPerRead * kStlRecordBytes - held);
        held += got;
        const std::size_t records = held / kStlRecordBytes;
        for (std::size_t r = 0; r < records; ++r) {
            const unsigned char* at = buffer.get() + r * kStlRecordBytes + kStlCornersOffset;
            for (std::size_t i = 0; i < 9; ++i) corners[9 * r + i] = StlCoordinate(at + 4 * i);
        }
        mesh.AddTriangles(corners.get(), records);
        const std::size_t used = records * kStlRecordBytes;
        std::copy(buffer.get() + used, buffer.get() + held, buffer.get());
        held -= used;
        if (got == 0) break;
    }
    return mesh.TakeMesh();
}

// unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null.
struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

}  // namespace

MeshRead ReadStl(platform::OpenedFile& file, const std::string& name) {
    char leading[kStlDecidingBytes];
    const std::size_t got = file.Read(leading, sizeof leading);
    MeshRead read;
    // Set before any return, so it also stands in a result without a mesh.
    read.distinctPoints = true;  // merged as they come
    if (!file.Rewind()) return read;
    if (!StlIsAscii(std::string_view(leading, got))) {
        read.readBy = "meshmark's binary STL reader";
        read.mesh = ReadBinaryStl(file, name);
        return read;
    }
    read.readBy = "meshmark's ASCII STL reader";
    const std::uint64_t bytes = file.SizeAtOpen();
    const std::unique_ptr<std::FILE, StreamCloser> stream(file.ReleaseAsStream(platform::kReadModeIsText));
    if (stream != nullptr) read.mesh = ReadAsciiStl(stream.get(), bytes, name);
    return read;
}

}  // namespace meshmark
