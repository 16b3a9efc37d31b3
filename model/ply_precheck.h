// A complete, cheap pass over a PLY file before VTK's PLY reader sees it. That
// reader crashes or aborts the process on many damaged files (a cut-off body,
// header counts beyond the data, unknown types, face indices beyond the vertex
// count), so only files that pass are handed to it.
#pragma once

#include <string>
#include <string_view>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

namespace meshmark {

// True when VTK's PLY reader can read the file at utf8Path without running
// past its data: the header is one that reader parses as meant, and the body
// holds every item the reader will take from it, each vertex index of a face
// naming a vertex read before that face. Files that cannot be opened, and
// headers the reader itself would refuse, give false as well. Reads the file
// once, front to back.
bool PlyFileIsSafe(const std::string& utf8Path);

// Why PlyFileIsSafe refuses the file, in its reader's terms ("face 17 names
// vertex 99 of 3"); empty when it passes.
std::string PlyFileProblem(const std::string& utf8Path);

// What VTK's PLY reader makes of a binary file of the usual form (one vertex
// element ahead of at most one face element, no face attributes): the points
// as float x, y, z, the point arrays it keeps, and the faces' corners.
struct PlyMesh {
    vtkSmartPointer<vtkFloatArray> points;  // null: the file is left to VTK's reader
    vtkSmartPointer<vtkUnsignedCharArray> colours;      // "RGB" or "RGBA", when the file has them
    vtkSmartPointer<vtkFloatArray> normals;             // "Normals"
    vtkSmartPointer<vtkFloatArray> textureCoordinates;  // "TCoords"
    vtkSmartPointer<vtkCellArray> polys;  // null when the file has no face element
};

// PlyFileProblem of a file's bytes, filling `mesh` in the same pass where the
// file passes and is of that form.
std::string PlyFileProblem(std::string_view bytes, PlyMesh* mesh);

}  // namespace meshmark
