#include "tools/embed/conversion_losses.h"

#include <map>
#include <sstream>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "model/model_type.h"

namespace meshmark {
namespace {

void Count(std::vector<std::string>& losses, long long count, const std::string& what) {
    if (count > 0) losses.push_back(std::to_string(count) + " " + what);
}

// OBJ statements the reader passes over, by their first word.
void ObjLosses(const std::string& bytes, std::vector<std::string>& losses) {
    std::map<std::string, long long> words;
    long long textureIndices = 0, normalIndices = 0;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (word[0] == '#') word = "#";
        ++words[word];
        if (word != "f") continue;
        std::string corner;
        while (in >> corner) {
            const std::size_t slash = corner.find('/');
            if (slash == std::string::npos) continue;
            const std::size_t second = corner.find('/', slash + 1);
            textureIndices += second != slash + 1;
            normalIndices += second != std::string::npos && second + 1 < corner.size();
        }
    }
    Count(losses, words["vt"], "texture coordinates (vt)");
    Count(losses, words["vn"], "normals (vn)");
    Count(losses, textureIndices, "texture-coordinate indices");
    Count(losses, normalIndices, "normal indices");
    Count(losses, words["o"], "objects (o)");
    Count(losses, words["g"], "groups (g)");
    Count(losses, words["usemtl"] + words["mtllib"], "material lines (usemtl, mtllib)");
    Count(losses, words["s"], "smoothing groups (s)");
    Count(losses, words["#"], "comment lines");
}

// PLY header items beyond the vertex coordinates and the face corners.
void PlyLosses(const std::string& bytes, std::vector<std::string>& losses) {
    const std::size_t end = bytes.find("end_header");
    std::istringstream lines(bytes.substr(0, end == std::string::npos ? 0 : end));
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
        std::string name;
        while (in >> word) name = word;
        const bool kept = (element == "vertex" && (name == "x" || name == "y" || name == "z")) ||
                          (element == "face" && (name == "vertex_indices" || name == "vertex_index"));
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
