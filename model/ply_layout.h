// What VTK 9.1's PLY reader (vtkPLYReader::RequestData) asks of a file with a
// given header: the elements it reads, the properties it stores of them into
// its vertex and face records, and so the arrays its mesh gets.
#pragma once

#include <string>

#include "model/ply_header.h"

namespace meshmark {

struct PlyLayout {
    // The reader reads, each time an element of these names comes, the
    // first element of that name; it takes no data for any other element.
    const ply::Element* vertex = nullptr;
    const ply::Element* face = nullptr;  // null when the file has none

    // The properties it stores (indices into the element's properties; -1
    // where it stores none). Colours are "red", "green" and "blue", else the
    // "diffuse_" ones; texture coordinates "u" and "v", else "texture_u" and
    // "texture_v"; a face's "texcoord" list only when the vertices have none.
    int x = -1, y = -1, z = -1;
    int u = -1, v = -1;
    int nx = -1, ny = -1, nz = -1;
    int red = -1, green = -1, blue = -1, alpha = -1;
    int indices = -1, intensity = -1, texcoord = -1;
    int faceRed = -1, faceGreen = -1, faceBlue = -1, faceAlpha = -1;

    bool VertexColours() const { return red >= 0; }
    bool VertexTextures() const { return u >= 0; }
    bool Normals() const { return nx >= 0; }
    bool FaceColours() const { return faceRed >= 0; }
    bool Stored(const ply::Element& element, int property) const;
};

// Fills `layout`; why the reader cannot read the file as meant where it
// cannot (it would crash, or read or write memory it does not own), else
// empty. Each check reads each property list once.
std::string PlanPlyLayout(const ply::Header& header, PlyLayout& layout);

}  // namespace meshmark
