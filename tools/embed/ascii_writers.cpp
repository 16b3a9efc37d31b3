/*
 * Prints a mesh as PLY or STL text through C stdio. Both writers return false at once when the
 * file cannot be opened, then print without checking each call and leave it to the shared closing
 * step to turn an earlier stream error into the result. PLY lists the points once and names them
 * by id in its faces, while STL repeats the coordinates at each corner.
 */
#include "tools/embed/ascii_writers.h"

#include <cinttypes>
#include <cstdio>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "tools/embed/float_text.h"
#include "tools/embed/obj_writer.h"

namespace meshmark {
namespace {

std::string PointText(vtkPolyData* mesh, vtkIdType id) {
    double p[3];
    mesh->GetPoint(id, p);
    return ShortestText(static_cast<float>(p[0])) + " " + ShortestText(static_cast<float>(p[1])) + " " +
           ShortestText(static_cast<float>(p[2]));
}

// The error flag has to be read before fclose, which ends the stream. fclose stands left of the &&
// so that the file is closed even after a failed write, and its own result counts because the last
// buffered bytes are flushed there.
bool Close(std::FILE* out) {
    const bool written = std::ferror(out) == 0;
    return std::fclose(out) == 0 && written;
}

}  // namespace

bool WritePlyAscii(vtkPolyData* mesh, const std::string& path) {
    std::FILE* out = CreateBinaryFile(path);
    if (out == nullptr) return false;
    const vtkIdType points = mesh->GetNumberOfPoints();
    // The counts must match the rows printed below, so the face count is that of the polygons
    // alone, without vertex or line cells.
    std::fprintf(out, "ply\nformat ascii 1.0\nelement vertex %" PRId64
                      "\nproperty float x\nproperty float y\nproperty float z\nelement face %" PRId64
                      "\nproperty list uchar int vertex_indices\nend_header\n",
                 static_cast<std::int64_t>(points), static_cast<std::int64_t>(mesh->GetNumberOfPolys()));
    for (vtkIdType id = 0; id < points; ++id) std::fprintf(out, "%s\n", PointText(mesh, id).c_str());
    // NewIterator returns a reference the caller owns; TakeSmartPointer adopts it without adding
    // another, so the iterator is freed on return.
    auto polys = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        vtkIdType count;
        const vtkIdType* ids;
        polys->GetCurrentCell(count, ids);
        std::fprintf(out, "%" PRId64, static_cast<std::int64_t>(count));
        // A triangle on points 4, 0 and 7 becomes the row "3 4 0 7".
        for (vtkIdType k = 0; k < count; ++k) std::fprintf(out, " %" PRId64, static_cast<std::int64_t>(ids[k]));
        std::fputc('\n', out);
    }
    return Close(out);
}

bool WriteStlAscii(vtkPolyData* mesh, const std::string& path) {
    std::FILE* out = CreateBinaryFile(path);
    if (out == nullptr) return false;
    std::fputs("solid meshmark\n", out);
    auto polys = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        vtkIdType count;
        const vtkIdType* ids;
        polys->GetCurrentCell(count, ids);
        std::fputs("facet normal 0 0 0\n outer loop\n", out);
        for (vtkIdType k = 0; k < count; ++k) std::fprintf(out, "  vertex %s\n", PointText(mesh, ids[k]).c_str());
        std::fputs(" endloop\nendfacet\n", out);
    }
    std::fputs("endsolid meshmark\n", out);
    return Close(out);
}

}  // namespace meshmark
