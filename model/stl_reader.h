// A reader of binary STL files that gives exactly the mesh of VTK's STL reader
// with point merging by vtkExactMergePoints, without that reader's copies of
// the file's records and its reservation sized by the header's count.
#pragma once

#include <string>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {

// The mesh of a binary STL file (as VTK's reader classifies files) read by
// what it holds: every whole 50-byte record after the 84-byte header, whatever
// the header's count says; bytes after the last whole record are ignored. The
// corners are merged into points in the order they come, and a triangle with
// two corners on one point is dropped, its points kept. Null when the file is
// text, cannot be opened or has no complete header: VTK's reader decides those.
vtkSmartPointer<vtkPolyData> ReadBinaryStl(const std::string& utf8Path);

}  // namespace meshmark
