// Writing a mesh as OBJ text, in the corner forms and line ends OBJ files come
// with, so that extraction can be checked on each of them.
#pragma once

#include <cstdio>
#include <string>

class vtkPolyData;

namespace meshmark {

enum class ObjCorners {
    Plain,                // f a b c
    VertexTextureNormal,  // f a/a/a ..., with one "vt" and one "vn" line per point
    VertexNormal,         // f a//a ..., with one "vn" line per point
};

struct ObjStyle {
    ObjCorners corners = ObjCorners::Plain;
    bool negativeIndices = false;  // counted back from the last point: -1 is the last
    bool crlf = false;             // CR LF line ends instead of LF
};

// Every point as a "v" line, in id order, then every polygon as an "f" line, in
// order and with its corners in their order. Texture and normal indices equal
// the vertex index of their corner, so a reader can attach both per point.
// Coordinates are written as the nearest floats, in the shortest text that
// reads back as the same float.
// Creates or truncates a file for binary writing, by its wide name where the
// platform needs one; null when it cannot.
std::FILE* CreateBinaryFile(const std::string& utf8Path);

bool WriteObj(vtkPolyData* mesh, const std::string& path, const ObjStyle& style);
// The same to `out`, from its current position; false when a write failed.
bool WriteObj(vtkPolyData* mesh, std::FILE* out, const ObjStyle& style);

}  // namespace meshmark
