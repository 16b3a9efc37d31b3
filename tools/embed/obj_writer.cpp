/*
 * Writes a mesh as OBJ text, with all points first and then the polygons with their corners in
 * stored order. The style picks the line ends, the sign of the indices and which of them each
 * corner lists. Success is reported only after the file has been closed.
 */
#include "tools/embed/obj_writer.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool WriteObj(vtkPolyData* mesh, const std::string& path, const ObjStyle& style) {
    // Binary mode, so that the line ends are exactly the chosen ones.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    std::FILE* out = file.get();
    const char* end = style.crlf ? "\r\n" : "\n";

    std::fprintf(out, "# meshmark-gen%s", end);
    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    for (vtkIdType id = 0; id < pointCount; ++id) {
        double xyz[3];
        mesh->GetPoint(id, xyz);
        const float x = static_cast<float>(xyz[0]);
        const float y = static_cast<float>(xyz[1]);
        const float z = static_cast<float>(xyz[2]);
        // Nine significant digits are enough for any float to read back as the same value.
        std::fprintf(out, "v %.9g %.9g %.9g%s", x, y, z, end);
        // One texture coordinate and one normal per point let a corner use the same index for all
        // of its parts.
        if (style.corners == ObjCorners::VertexTextureNormal) std::fprintf(out, "vt %.9g %.9g%s", x, y, end);
        // Any unit vector serves: only the indices matter to the reader.
        if (style.corners != ObjCorners::Plain) std::fprintf(out, "vn 0 0 1%s", end);
    }

    auto polys = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        vtkIdType count;
        const vtkIdType* ids;
        polys->GetCurrentCell(count, ids);
        std::fputc('f', out);
        for (vtkIdType k = 0; k < count; ++k) {
            // With 100 points, id 0 becomes 1 or -100 and id 99 becomes 100 or -1. Negative
            // indices count back from the last point written, so they rely on every point
            // preceding the faces.
            const std::int64_t index = style.negativeIndices ? ids[k] - pointCount : ids[k] + 1;
            switch (style.corners) {
                case ObjCorners::Plain: std::fprintf(out, " %" PRId64, index); break;
                case ObjCorners::VertexTextureNormal:
                    std::fprintf(out, " %" PRId64 "/%" PRId64 "/%" PRId64, index, index, index);
                    break;
                case ObjCorners::VertexNormal: std::fprintf(out, " %" PRId64 "//%" PRId64, index, index); break;
            }
        }
        std::fputs(end, out);
    }
    // The error flag has to be read while the file is open. Closing flushes what is still buffered
    // and can fail too, and release keeps the deleter from closing a second time.
    const bool written = std::ferror(out) == 0;
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace meshmark
