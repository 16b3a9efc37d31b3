/*
 * Writes a mesh's points and polygons as PLY, in text or binary, through one routine that both
 * public functions call with a flag. It first walks the polygons to choose the type of the corner
 * count, because the header must name that type before any face is written. The header, the points
 * and the faces then follow in the order a PLY reader expects.
 */
#include "marking/ply_writer.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "marking/float_text.h"

namespace meshmark {
namespace {

// Shifting takes the bytes out by value, so the host's byte order does not matter: 300 (0x12C)
// goes out as 2C 01 00 00.
void PutLittle(std::uint32_t bits, std::FILE* out) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                    static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    std::fwrite(bytes, 1, 4, out);
}

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000 and is written
// as 00 00 80 3F.
void PutLittle(float value, std::FILE* out) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutLittle(bits, out);
}

// A corner count above 255 does not fit the usual uchar count.
bool NeedsIntCount(vtkPolyData* mesh) {
    auto polys = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        // One such polygon is enough, since the header declares a single count type for all faces.
        if (polys->GetCurrentCell()->GetNumberOfIds() > 255) return true;
    }
    return false;
}

bool WritePly(vtkPolyData* mesh, std::FILE* out, bool binary) {
    const vtkIdType points = mesh->GetNumberOfPoints();
    const bool intCount = NeedsIntCount(mesh);
    std::fprintf(out, "ply\nformat %s 1.0\nelement vertex %" PRId64
                      "\nproperty float x\nproperty float y\nproperty float z\nelement face %" PRId64
                      "\nproperty list %s int vertex_indices\nend_header\n",
                 binary ? "binary_little_endian" : "ascii", static_cast<std::int64_t>(points),
                 static_cast<std::int64_t>(mesh->GetNumberOfPolys()), intCount ? "int" : "uchar");
    for (vtkIdType id = 0; id < points; ++id) {
        double p[3];
        mesh->GetPoint(id, p);
        const float xyz[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
        if (binary) {
            for (const float c : xyz) PutLittle(c, out);
        } else {
            std::fprintf(out, "%s %s %s\n", ShortestText(xyz[0]).c_str(), ShortestText(xyz[1]).c_str(),
                         ShortestText(xyz[2]).c_str());
        }
    }
    auto polys = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        vtkIdType count;
        const vtkIdType* ids;
        polys->GetCurrentCell(count, ids);
        if (binary) {
            if (intCount) {
                PutLittle(static_cast<std::uint32_t>(count), out);
            } else {
                // Here no count exceeds 255, so one byte holds it, matching the uchar in the
                // header.
                std::fputc(static_cast<int>(count), out);
            }
            for (vtkIdType k = 0; k < count; ++k) PutLittle(static_cast<std::uint32_t>(ids[k]), out);
            continue;
        }
        std::fprintf(out, "%" PRId64, static_cast<std::int64_t>(count));
        for (vtkIdType k = 0; k < count; ++k) std::fprintf(out, " %" PRId64, static_cast<std::int64_t>(ids[k]));
        std::fputc('\n', out);
    }
    // The stream's error flag stays set once a write fails, so this one check covers all the
    // unchecked writes above.
    return std::ferror(out) == 0;
}

}  // namespace

bool WritePlyAscii(vtkPolyData* mesh, std::FILE* out) { return WritePly(mesh, out, false); }
bool WritePlyBinary(vtkPolyData* mesh, std::FILE* out) { return WritePly(mesh, out, true); }

}  // namespace meshmark
