#include "model/ply_layout.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <initializer_list>

#include "model/count_text.h"

namespace meshmark {
namespace {

// The first of each spelling whose names all exist, as the reader picks them.
bool Spelling(const ply::Element& element, std::initializer_list<std::initializer_list<const char*>> spellings,
              std::initializer_list<int*> found) {
    for (const auto& names : spellings) {
        bool complete = true;
        for (const char* name : names) complete = complete && element.Find(name) >= 0;
        if (!complete) continue;
        auto out = found.begin();
        for (const char* name : names) **out++ = element.Find(name);
        return true;
    }
    return false;
}

}  // namespace

bool PlyLayout::Stored(const ply::Element& element, int property) const {
    const int vertexKept[] = {x, y, z, u, v, nx, ny, nz, red, green, blue, alpha};
    const int faceKept[] = {indices, intensity, texcoord, faceRed, faceGreen, faceBlue, faceAlpha};
    if (&element == vertex)
        return std::find(std::begin(vertexKept), std::end(vertexKept), property) != std::end(vertexKept);
    if (&element == face) return std::find(std::begin(faceKept), std::end(faceKept), property) != std::end(faceKept);
    return false;
}

std::string PlanPlyLayout(const ply::Header& header, PlyLayout& layout) {
    layout = PlyLayout();
    // VTK frees the property table of every element, one it never allocated
    // for an element without properties.
    for (const ply::Element& element : header.elements) {
        if (element.properties.empty()) return "element '" + element.name + "' has no properties";
    }
    layout.vertex = header.Find("vertex");
    if (layout.vertex == nullptr) return "the header declares no vertex element";
    layout.face = header.Find("face");
    const ply::Element& vertex = *layout.vertex;
    // Without them the reader closes the file and then goes on using it.
    for (const char* name : {"x", "y", "z"}) {
        if (vertex.Find(name) < 0) return std::string("the vertices have no '") + name + "' property";
    }
    layout.x = vertex.Find("x");
    layout.y = vertex.Find("y");
    layout.z = vertex.Find("z");
    Spelling(vertex, {{"u", "v"}, {"texture_u", "texture_v"}}, {&layout.u, &layout.v});
    Spelling(vertex, {{"nx", "ny", "nz"}}, {&layout.nx, &layout.ny, &layout.nz});
    if (Spelling(vertex, {{"red", "green", "blue"}, {"diffuse_red", "diffuse_green", "diffuse_blue"}},
                 {&layout.red, &layout.green, &layout.blue}))
        layout.alpha = vertex.Find("alpha");
    if (const ply::Element* face = layout.face) {
        layout.indices = face->Find("vertex_indices");
        layout.intensity = face->Find("intensity");
        if (Spelling(*face, {{"red", "green", "blue"}}, {&layout.faceRed, &layout.faceGreen, &layout.faceBlue}))
            layout.faceAlpha = face->Find("alpha");
        if (!layout.VertexTextures()) layout.texcoord = face->Find("texcoord");
        // Without its index list the reader uses a face record it never filled.
        if (face->count > 0 && layout.indices < 0) return "the faces have no 'vertex_indices' list";
    }
    for (const ply::Element* read : {layout.vertex, layout.face}) {
        if (read == nullptr) continue;
        if (read->count < 0)
            return "the " + read->name + " count is negative (" + CountText(std::int64_t{read->count}) + ")";
        for (std::size_t i = 0; i < read->properties.size(); ++i) {
            const ply::Property& property = read->properties[i];
            if (property.type == ply::kNoType || (property.isList && property.countType == ply::kNoType))
                return read->name + " property '" + property.name + "' has an unknown type";
            const int index = static_cast<int>(i);
            // The reader stores a scalar where it expects a list, or a list
            // where it expects a scalar, over its records.
            const bool stored = layout.Stored(*read, index);
            const bool storedList = read == layout.face && (index == layout.indices || index == layout.texcoord);
            if (stored && property.isList != storedList)
                return read->name + " property '" + property.name + (storedList ? "' is not a list" : "' is a list");
            // In an ASCII file the reader sizes every list by an item type it
            // sets only for the lists it stores.
            if (header.format == ply::Format::Ascii && property.isList && !stored)
                return read->name + " property '" + property.name +
                       "' is a list, which an ASCII file may not hold there";
        }
    }
    return {};
}

}  // namespace meshmark
