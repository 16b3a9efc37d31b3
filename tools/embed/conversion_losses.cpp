/*
 * Lists in words what a converted model will lack. Point and cell counts come from the mesh as
 * read and its cleaning; the rest comes from scanning the file's own bytes, with the scan chosen
 * by the type of the path. The scans append their phrases to one shared list, in a fixed order for
 * OBJ and by kind for PLY.
 */
#include "tools/embed/conversion_losses.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "model/model_type.h"

namespace meshmark {
namespace {

// A count of zero or less adds no phrase, so callers can pass each tally without testing it first.
void Count(std::vector<std::string>& losses, long long count, const std::string& what) {
    if (count > 0) losses.push_back(std::to_string(count) + " " + what);
}

// The next word of `line` from `at` on, split at white space as a stream
// splits words; empty at the end of the line.
std::string_view NextWord(std::string_view line, std::size_t& at) {
    // The cast matters: std::isspace is undefined for negative values, which bytes above 0x7F have
    // where char is signed.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (at < line.size() && space(line[at])) ++at;
    const std::size_t begin = at;
    while (at < line.size() && !space(line[at])) ++at;
    // `at` now stands just past the word, so the next call with the same `at` goes on from there.
    // At the end of the line the length is zero and the empty view ends the caller's loop.
    return line.substr(begin, at - begin);
}

// OBJ statements the reader passes over, by their first word; one pass over
// the bytes, line by line, without copying them.
void ObjLosses(const std::string& bytes, std::vector<std::string>& losses) {
    long long vt = 0, vn = 0, o = 0, g = 0, materials = 0, s = 0, comments = 0;
    long long textureIndices = 0, normalIndices = 0;
    const std::string_view text(bytes);
    for (std::size_t lineStart = 0; lineStart < text.size();) {
        // std::min turns npos into the end of the text, so a last line without a newline is still
        // scanned; lineStart then passes the size and the loop ends.
        const std::size_t newline = std::min(text.find('\n', lineStart), text.size());
        const std::string_view line = text.substr(lineStart, newline - lineStart);
        lineStart = newline + 1;
        std::size_t at = 0;
        const std::string_view word = NextWord(line, at);
        if (word.empty()) continue;
        // The comparisons add 0 or 1. A comment is known by its first character alone, so "#made
        // by" counts as well as "# made by".
        comments += word[0] == '#';
        vt += word == "vt";
        vn += word == "vn";
        o += word == "o";
        g += word == "g";
        materials += word == "usemtl" || word == "mtllib";
        s += word == "s";
        if (word != "f") continue;
        // `at` already stands behind the "f", so this loop sees the corners only.
        for (std::string_view corner = NextWord(line, at); !corner.empty(); corner = NextWord(line, at)) {
            const std::size_t slash = corner.find('/');
            if (slash == std::string_view::npos) continue;
            const std::size_t second = corner.find('/', slash + 1);
            // "5/2/3" has its slashes at 1 and 3, which counts a texture index and a normal index.
            // In "5//3" the second slash directly follows the first, so only the normal counts; in
            // "5/2" there is no second slash, so only the texture index does.
            textureIndices += second != slash + 1;
            normalIndices += second != std::string_view::npos && second + 1 < corner.size();
        }
    }
    Count(losses, vt, "texture coordinates (vt)");
    Count(losses, vn, "normals (vn)");
    Count(losses, textureIndices, "texture-coordinate indices");
    Count(losses, normalIndices, "normal indices");
    Count(losses, o, "objects (o)");
    Count(losses, g, "groups (g)");
    Count(losses, materials, "material lines (usemtl, mtllib)");
    Count(losses, s, "smoothing groups (s)");
    Count(losses, comments, "comment lines");
}

// PLY header items beyond the vertex coordinates and the face corners.
void PlyLosses(const std::string& bytes, std::vector<std::string>& losses) {
    // Cutting here keeps the body, which may be binary, out of the line scan. Without an
    // end_header the header is taken as empty and nothing from it is reported.
    const std::size_t end = bytes.find("end_header");
    std::istringstream lines(bytes.substr(0, end == std::string::npos ? 0 : end));
    // `element` outlives each pass of the loop because a property line belongs to the element line
    // last read above it.
    std::string line, element;
    long long comments = 0;
    std::vector<std::string> properties, elements;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "comment" || word == "obj_info") ++comments;
        if (word == "element") {
            in >> element;
            if (element != "vertex" && element != "face") elements.push_back(element);
        }
        if (word != "property") continue;
        // The name is the last word for both forms, "property float x" and "property list uchar
        // int vertex_indices", so the loop reads on and keeps the final one.
        std::string name;
        while (in >> word) name = word;
        const bool kept = (element == "vertex" && (name == "x" || name == "y" || name == "z")) ||
                          (element == "face" && (name == "vertex_indices" || name == "vertex_index"));
        // Properties of any other element are left out, since the whole element is reported as
        // lost already.
        if (!kept && (element == "vertex" || element == "face")) properties.push_back(element + " " + name);
    }
    for (const std::string& p : properties) losses.push_back("the property " + p);
    for (const std::string& e : elements) losses.push_back("the element " + e);
    Count(losses, comments, "header comments");
}

}  // namespace

std::vector<std::string> ConversionLosses(const std::string& utf8Path, const std::string& bytes, vtkPolyData* read,
                                          vtkPolyData* cleaned) {
    std::vector<std::string> losses;
    // Cleaning drops or joins points, so the difference is the number that went.
    Count(losses, read->GetNumberOfPoints() - cleaned->GetNumberOfPoints(), "unused or merged points");
    Count(losses, cleaned->GetNumberOfVerts() + cleaned->GetNumberOfLines(), "point and line cells");
    switch (ModelTypeOfPath(utf8Path)) {
        case ModelType::Obj: ObjLosses(bytes, losses); break;
        case ModelType::Ply: PlyLosses(bytes, losses); break;
        case ModelType::Stl:
            if (bytes.compare(0, 5, "solid") != 0) losses.push_back("the 80-byte header and the attribute bytes");
            break;
        case ModelType::Unsupported: break;
    }
    return losses;
}

}  // namespace meshmark
