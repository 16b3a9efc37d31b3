// Reading a model file with the reader its type asks for.
#pragma once

#include <string>

#include <vtkAlgorithm.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "model/model_type.h"

namespace meshmark {

struct MeshRead {
    vtkSmartPointer<vtkAlgorithm> reader;  // the VTK reader that read the file, if one did
    vtkSmartPointer<vtkPolyData> mesh;     // never null; empty when nothing usable was read
    const char* readBy = nullptr;          // what read the file; null when it was refused unread
    std::string refusal;                   // then, when its reader gave one: why, in its terms
    bool distinctPoints = false;           // no two points equal: merged exactly while reading
};

// Fast: PLY files of every form and every STL file are read by the project's
// own readers, which give exactly the mesh of the VTK path; OBJ by the OBJ
// reader. Vtk: VTK's readers only, the reference the fast readers are
// measured against (behind the checks that keep them from crashing).
enum class ReadPath { Fast, Vtk };

// Whatever the reader delivers goes on, complete, partial or empty. A file that
// would crash or hang a reader, or a read that names points it does not have,
// gives an empty mesh instead.
MeshRead ReadMesh(ModelType type, const std::string& utf8Path, ReadPath path = ReadPath::Fast);

}  // namespace meshmark
