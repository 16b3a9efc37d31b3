/*
 * Writes each point of a mesh as a "v" line in id order, then each polygon as an "f" line naming
 * those points by position; vertex, line and strip cells are left out.
 */
#include "bench/obj_writer.h"

#include <cstdio>
#include <memory>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark::bench {

bool WriteObj(vtkPolyData* mesh, const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
    if (!file) return false;
    for (vtkIdType id = 0; id < mesh->GetNumberOfPoints(); ++id) {
        double p[3];
        mesh->GetPoint(id, p);
        // %.9g is enough digits for any float to read back exactly.
        std::fprintf(file.get(), "v %.9g %.9g %.9g\n", p[0], p[1], p[2]);
    }
    auto polygons = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polygons->GoToFirstCell(); !polygons->IsDoneWithTraversal(); polygons->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        polygons->GetCurrentCell(size, ids);
        std::fputc('f', file.get());
        // OBJ numbers vertices from 1, so point id 0 is written as 1.
        for (vtkIdType k = 0; k < size; ++k) std::fprintf(file.get(), " %lld", static_cast<long long>(ids[k]) + 1);
        std::fputc('\n', file.get());
    }
    // Flushing here brings out errors of buffered text, such as a full disk, which the closing of
    // the file would not report.
    return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}

}  // namespace meshmark::bench
