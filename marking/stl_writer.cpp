/*
 * Writes the polygons of a mesh to an open stream as STL facets, in text or in binary. Both forms
 * walk the cell array in stored order, take the normal from one helper and narrow coordinates to
 * float, so they hold the same numbers. Binary walks the cells twice, as the facet count stands
 * before the facets. The stream's error flag, read once at the end, answers for all the writes.
 */
#include "marking/stl_writer.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTriangle.h>

#include "marking/float_text.h"

namespace meshmark {
namespace {

// GetPoint gives doubles, so the casts go back to the float whose shortest text is wanted.
std::string PointText(vtkPolyData* mesh, vtkIdType id) {
    double p[3];
    mesh->GetPoint(id, p);
    return ShortestText(static_cast<float>(p[0])) + " " + ShortestText(static_cast<float>(p[1])) + " " +
           ShortestText(static_cast<float>(p[2]));
}

// The facet normal both forms write: the triangle's unit normal as VTK's
// writer computes it, from the first three corners' plane.
void FacetNormal(vtkPolyData* mesh, vtkIdType count, const vtkIdType* ids, float normal[3]) {
    double n[3];
    vtkTriangle::ComputeNormal(mesh->GetPoints(), static_cast<int>(count), ids, n);
    for (int axis = 0; axis < 3; ++axis) normal[axis] = static_cast<float>(n[axis]);
}

// Shifting the bit pattern puts the lowest byte first on any host: 1.0f, 0x3F800000, becomes 00 00
// 80 3F.
void PutLittle(float value, unsigned char* at) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

}  // namespace

bool WriteStlAscii(vtkPolyData* mesh, std::FILE* out) {
    std::fputs("solid meshmark\n", out);
    auto polys = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        vtkIdType count;
        const vtkIdType* ids;
        polys->GetCurrentCell(count, ids);
        float normal[3];
        FacetNormal(mesh, count, ids, normal);
        std::fprintf(out, "facet normal %s %s %s\n outer loop\n", ShortestText(normal[0]).c_str(),
                     ShortestText(normal[1]).c_str(), ShortestText(normal[2]).c_str());
        for (vtkIdType k = 0; k < count; ++k) std::fprintf(out, "  vertex %s\n", PointText(mesh, ids[k]).c_str());
        std::fputs(" endloop\nendfacet\n", out);
    }
    std::fputs("endsolid meshmark\n", out);
    // The flag stays set after a failed write, so one look is enough; bytes still buffered can
    // fail later, when the caller flushes or closes.
    return std::ferror(out) == 0;
}

bool WriteStlBinary(vtkPolyData* mesh, std::FILE* out) {
    // Not "solid" first: readers take a file that starts so for text.
    std::string header = "meshmark binary STL";
    // Padding to 80 bytes puts the count at byte 80 and the first facet at 84.
    header.resize(80, ' ');
    std::fwrite(header.data(), 1, header.size(), out);
    std::uint32_t count = 0;
    auto polys = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
    // The test is the same as in the writing loop below, so the count equals the number of facets
    // that follow.
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        count += polys->GetCurrentCell()->GetNumberOfIds() == 3;
    }
    const unsigned char countBytes[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                         static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    std::fwrite(countBytes, 1, 4, out);
    for (polys->GoToFirstCell(); !polys->IsDoneWithTraversal(); polys->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        polys->GetCurrentCell(size, ids);
        if (size != 3) continue;
        // The normal takes 12 bytes and the corners 36, so bytes 48 and 49 keep the zeros set
        // here.
        unsigned char facet[50] = {};
        float normal[3];
        FacetNormal(mesh, size, ids, normal);
        for (int axis = 0; axis < 3; ++axis) PutLittle(normal[axis], facet + 4 * axis);
        for (int k = 0; k < 3; ++k) {
            double p[3];
            mesh->GetPoint(ids[k], p);
            // Corner k starts at byte 12 + 12k: the z of corner 2 goes to bytes 44 to 47.
            for (int axis = 0; axis < 3; ++axis) PutLittle(static_cast<float>(p[axis]), facet + 12 + 12 * k + 4 * axis);
        }
        std::fwrite(facet, 1, sizeof facet, out);
    }
    return std::ferror(out) == 0;
}

}  // namespace meshmark
