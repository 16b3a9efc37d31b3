/*
 * Writes a mesh as OBJ text: first the point lines, then one line per polygon, whose indices rely
 * on the points being complete and in id order. The overload that takes a path opens the file,
 * hands its stream to the stream overload, then flushes and closes it, so that an error in
 * buffered data still reaches the result. A failed write may leave a partial file at the path.
 */
#include "marking/obj_writer.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "platform/text_encoding.h"
#include "marking/float_text.h"
#include "platform/wide_fopen.h"

namespace meshmark {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// By its wide form, so that a non-ASCII name works on Windows as well. A name
// that is not UTF-8 is opened as the bytes it is.
std::FILE* Create(const std::string& utf8Path) {
    using platform::kCodePageUtf8;
    // The length -1 makes the size include the terminating NUL: an empty path gives 1, and 0 is
    // left to mean failure.
    const int size = platform::MultiByteToWideChar(kCodePageUtf8, 0, utf8Path.c_str(), -1, nullptr, 0);
    if (size <= 0) return nullptr;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    platform::MultiByteToWideChar(kCodePageUtf8, 0, utf8Path.c_str(), -1, wide.data(), size);
    // Invalid bytes turn into U+FFFD: converting back shows whether any did.
    const int backSize = platform::WideCharToMultiByte(kCodePageUtf8, 0, wide.c_str(), -1, nullptr, 0);
    std::string back(static_cast<std::size_t>(backSize > 0 ? backSize : 1), '\0');
    platform::WideCharToMultiByte(kCodePageUtf8, 0, wide.c_str(), -1, back.data(), backSize);
    // Compared through c_str() because `back` also holds the converted NUL, which would make every
    // path differ.
    if (back.c_str() != utf8Path) return std::fopen(utf8Path.c_str(), "wb");
    return platform::wfopen(wide.c_str(), L"wb");
}

}  // namespace

std::FILE* CreateBinaryFile(const std::string& utf8Path) { return Create(utf8Path); }

bool WriteObj(vtkPolyData* mesh, const std::string& path, const ObjStyle& style) {
    // Binary mode, so that the line ends are exactly the chosen ones.
    std::unique_ptr<std::FILE, FileCloser> file(Create(path));
    if (!file) return false;
    const bool written = WriteObj(mesh, file.get(), style) && std::fflush(file.get()) == 0;
    // release() keeps FileCloser from closing the file twice. fclose stands before `written`, so
    // that the file is closed even after a failed write.
    return std::fclose(file.release()) == 0 && written;
}

bool WriteObj(vtkPolyData* mesh, std::FILE* out, const ObjStyle& style) {
    const char* end = style.crlf ? "\r\n" : "\n";

    const vtkIdType pointCount = mesh->GetNumberOfPoints();
    for (vtkIdType id = 0; id < pointCount; ++id) {
        double xyz[3];
        mesh->GetPoint(id, xyz);
        const float x = static_cast<float>(xyz[0]);
        const float y = static_cast<float>(xyz[1]);
        const float z = static_cast<float>(xyz[2]);
        const std::string xs = ShortestText(x), ys = ShortestText(y), zs = ShortestText(z);
        std::fprintf(out, "v %s %s %s%s", xs.c_str(), ys.c_str(), zs.c_str(), end);
        if (style.corners == ObjCorners::VertexTextureNormal) std::fprintf(out, "vt %s %s%s", xs.c_str(), ys.c_str(), end);
        // Any unit vector serves: only the indices matter to the reader.
        if (style.corners != ObjCorners::Plain) std::fprintf(out, "vn 0 0 1%s", end);
    }

    // NewIterator returns a reference the caller owns; TakeSmartPointer adopts it without adding
    // another.
    auto polys = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        vtkIdType count;
        const vtkIdType* ids;
        polys->GetCurrentCell(count, ids);
        std::fputc('f', out);
        for (vtkIdType k = 0; k < count; ++k) {
            // With 4 points, id 3 becomes 4 or -1, and id 0 becomes 1 or -4. Counting back from
            // pointCount holds only because no point line follows a face.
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
    // The stream's error flag is sticky, so this one test covers the unchecked prints above, but
    // not bytes still in the buffer.
    return std::ferror(out) == 0;
}

}  // namespace meshmark
