// The project's PLY reader: every form VTK 9.1's vtkPLYReader reads (text and
// both binary byte orders, any number and order of elements, colours,
// normals, texture coordinates of vertices or of faces, face intensity and
// colours), giving exactly that reader's mesh: the same points bit for bit,
// cells, and point and cell arrays with their names, types and order. It is
// the body walk of model/ply_walk.h with a sink that builds the mesh as
// vtkPLYReader::RequestData does, in one pass over the file's bytes and in
// time linear in them where VTK's is quadratic (texture coordinates of
// faces shared by many points). Files that would make VTK's reader crash or
// read past its data are refused, but for one: face texture coordinates that
// VTK's locator divides without end (some outside [0, 1]) are read by the
// same rules as any others (model/texture_locator.h).
#pragma once

#include <string>
#include <string_view>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

enum class PlyReadStatus { Read, Refused, OutOfMemory };

struct PlyReading {
    PlyReadStatus status = PlyReadStatus::Refused;
    std::string problem;                // why the file is refused
    vtkSmartPointer<vtkPolyData> mesh;  // when read; empty where VTK's mesh names points it does not have
    bool vtkReaderCrashes = false;      // VTK's reader would crash on the file
    // Refused only for the time VTK's reader would take, which grows with
    // the square of the file's points crowded on one face texture coordinate.
    bool refusedForVtksTime = false;
};

// Reads the PLY file whose bytes these are. Never throws: memory that runs
// out is the status OutOfMemory, unless the file proves damaged first.
PlyReading ReadPly(std::string_view bytes);

}  // namespace meshmark
