#include "marking/conversion_losses.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <cmath>
#include <string_view>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "marking/face_records.h"
#include "marking/file_marking.h"
#include "marking/float_text.h"
#include "model/model_type.h"
#include "model/ply_header.h"
#include "model/stl_format.h"

namespace meshmark {
namespace {

void Count(std::vector<std::string>& losses, long long count, const std::string& what) {
    if (count > 0) losses.push_back(std::to_string(count) + " " + what);
}

// The next word of `line` from `at` on, split at white space as a stream
// splits words; empty at the end of the line.
std::string_view NextWord(std::string_view line, std::size_t& at) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (at < line.size() && space(line[at])) ++at;
    const std::size_t begin = at;
    while (at < line.size() && !space(line[at])) ++at;
    return line.substr(begin, at - begin);
}

// Whether a coordinate's text says more than the 32-bit float the readers
// make of it, which is all the output can hold.
bool LosesDigits(std::string_view word) {
    const std::string text(word);
    char* end = nullptr;
    const double exact = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || std::isnan(exact)) return false;
    const float read = std::strtof(text.c_str(), nullptr);
    return std::strtod(ShortestText(read).c_str(), nullptr) != exact;
}

// Whether any of the next three words of `line` loses digits.
bool PointLosesDigits(std::string_view line, std::size_t& at) {
    bool loses = false;
    for (int axis = 0; axis < 3; ++axis) loses = LosesDigits(NextWord(line, at)) || loses;
    return loses;
}

// OBJ statements the reader passes over, by their first word; one pass over
// the bytes, line by line, without copying them.
void ObjLosses(const std::string& bytes, std::vector<std::string>& losses) {
    long long vt = 0, vn = 0, o = 0, g = 0, materials = 0, s = 0, comments = 0;
    long long textureIndices = 0, normalIndices = 0, rounded = 0;
    const std::string_view text(bytes);
    for (std::size_t lineStart = 0; lineStart < text.size();) {
        const std::size_t newline = std::min(text.find('\n', lineStart), text.size());
        const std::string_view line = text.substr(lineStart, newline - lineStart);
        lineStart = newline + 1;
        std::size_t at = 0;
        const std::string_view word = NextWord(line, at);
        if (word.empty()) continue;
        comments += word[0] == '#';
        vt += word == "vt";
        vn += word == "vn";
        o += word == "o";
        g += word == "g";
        materials += word == "usemtl" || word == "mtllib";
        s += word == "s";
        if (word == "v") rounded += PointLosesDigits(line, at);
        if (word != "f") continue;
        for (std::string_view corner = NextWord(line, at); !corner.empty(); corner = NextWord(line, at)) {
            const std::size_t slash = corner.find('/');
            if (slash == std::string_view::npos) continue;
            const std::size_t second = corner.find('/', slash + 1);
            textureIndices += second != slash + 1;
            normalIndices += second != std::string_view::npos && second + 1 < corner.size();
        }
    }
    Count(losses, rounded, "points whose coordinates have more digits than 32-bit floats hold");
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

// PLY header items beyond the vertex coordinates and the face corners, by the
// header as the reader parses it; the number of vertices the file holds.
long long PlyLosses(const std::string& bytes, std::vector<std::string>& losses) {
    const ply::Header header = ply::ParseHeader(bytes);
    const ply::Element* vertex = header.Find("vertex");
    const ply::Element* face = header.Find("face");
    std::vector<std::string> properties, elements;
    bool doubles = false;
    for (const ply::Element& element : header.elements) {
        // The reader reads only the first element of each of the two names.
        if (&element != vertex && &element != face) {
            elements.push_back(element.name);
            continue;
        }
        for (const ply::Property& property : element.properties) {
            const bool coordinate =
                &element == vertex && (property.name == "x" || property.name == "y" || property.name == "z");
            if (coordinate) {
                doubles = doubles || property.type == ply::kDouble || property.type == ply::kFloat64;
            } else if (!(&element == face && property.name == "vertex_indices")) {
                properties.push_back(element.name + " " + property.name);
            }
        }
    }
    // The readers read every coordinate as a 32-bit float.
    if (doubles) losses.push_back("the double precision of the vertex coordinates (read as 32-bit floats)");
    for (const std::string& p : properties) losses.push_back("the property " + p);
    for (const std::string& e : elements) losses.push_back("the element " + e);
    Count(losses, static_cast<long long>(header.commentLines), "header comments");
    return vertex != nullptr ? vertex->count : 0;
}

// What an STL file holds beside its triangles: facet normals (which the
// output zeroes, recomputes or has no place for), the binary header and
// attribute bytes, the ASCII solid names; and its facets whose corners meet,
// which the reader leaves out.
void StlLosses(const std::string& utf8Path, const std::string& bytes, vtkPolyData* read, MeshFormat output,
               std::vector<std::string>& losses) {
    RecordFormat format = RecordFormat::StlBinary;
    RecordFormatOf(utf8Path, bytes, format);
    long long facets = 0, normals = 0, attributes = 0, rounded = 0;
    std::vector<std::string> names;
    if (format == RecordFormat::StlBinary) {
        losses.push_back("the 80-byte header");
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        for (std::size_t at = kStlHeaderBytes; at + kStlRecordBytes <= bytes.size(); at += kStlRecordBytes, ++facets) {
            normals += StlCoordinate(data + at) != 0 || StlCoordinate(data + at + 4) != 0 ||
                       StlCoordinate(data + at + 8) != 0;
            attributes += data[at + kStlRecordBytes - 2] != 0 || data[at + kStlRecordBytes - 1] != 0;
        }
    } else {
        const std::string_view text(bytes);
        for (std::size_t lineStart = 0; lineStart < text.size();) {
            const std::size_t newline = std::min(text.find('\n', lineStart), text.size());
            const std::string_view line = text.substr(lineStart, newline - lineStart);
            lineStart = newline + 1;
            std::size_t at = 0;
            std::string word(NextWord(line, at));
            std::transform(word.begin(), word.end(), word.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            if (word == "vertex") rounded += PointLosesDigits(line, at);
            if (word == "solid") {
                std::string_view name = line.substr(std::min(at, line.size()));
                while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
                while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
                if (!name.empty() && !(output == MeshFormat::StlAscii && name == "meshmark")) names.emplace_back(name);
            }
            if (word != "facet") continue;
            ++facets;
            NextWord(line, at);  // "normal"
            const std::string values(line.substr(std::min(at, line.size())));
            const char* cursor = values.c_str();
            for (int axis = 0; axis < 3; ++axis) {
                char* next = nullptr;
                const float value = std::strtof(cursor, &next);
                if (value != 0) {
                    ++normals;
                    break;
                }
                cursor = next;
            }
        }
    }
    const char* normalWord = output == MeshFormat::StlAscii || output == MeshFormat::StlBinary
                                 ? "facet normals (recomputed from the corners)"
                                 : "facet normals";
    Count(losses, rounded, "vertices whose coordinates have more digits than 32-bit floats hold");
    Count(losses, normals, normalWord);
    Count(losses, attributes, "facet attribute values (the two bytes after each facet, often a colour)");
    for (const std::string& name : names) losses.push_back("the solid name \"" + name + "\"");
    Count(losses, facets - read->GetNumberOfPolys(), "facets whose corners meet (the reader leaves them out)");
}

}  // namespace

std::vector<std::string> ConversionLosses(const std::string& utf8Path, const std::string& bytes, vtkPolyData* read,
                                          vtkPolyData* cleaned, MeshFormat output) {
    std::vector<std::string> losses;
    const ModelType type = ModelTypeOfPath(utf8Path);
    // The points of the file, not of the reader: VTK's PLY reader adds a copy
    // of a point for each texture seam through it, which cleaning merges again.
    long long filePoints = read->GetNumberOfPoints();
    std::vector<std::string> typeLosses;
    switch (type) {
        case ModelType::Obj: ObjLosses(bytes, typeLosses); break;
        case ModelType::Ply: filePoints = PlyLosses(bytes, typeLosses); break;
        case ModelType::Stl: StlLosses(utf8Path, bytes, read, output, typeLosses); break;
        case ModelType::Unsupported: break;
    }
    Count(losses, filePoints - cleaned->GetNumberOfPoints(), "unused or merged points");
    Count(losses, cleaned->GetNumberOfVerts() + cleaned->GetNumberOfLines(), "point and line cells");
    losses.insert(losses.end(), typeLosses.begin(), typeLosses.end());
    return losses;
}

}  // namespace meshmark
