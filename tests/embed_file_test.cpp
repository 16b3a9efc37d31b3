// `meshmark embed` on files: a marked file is its input byte for byte but for
// corners turned inside face records, in every format and with the features
// real assets carry; and no refusal or failure leaves a file behind.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vtkPolyData.h>

#include "analysis/watermark_text.h"
#include "cli_run.h"
#include "entry/extract_watermark.h"
#include "model/load_model.h"
#include "test_meshes.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::testing::Meshmark;
using meshmark::testing::ReadBytes;
using meshmark::testing::Outcome;
using meshmark::testing::WorkDir;
using meshmark::testing::WriteBytes;

// The tests compare this string whole with what Extract returns, so it must already have the full
// length the export reports, not only the bits of its ten characters.
const std::string kBits = meshmark::TextToBits("file marks");

// What the library's export reads from a file: its result code and bits.
std::pair<int, std::string> Extract(const std::string& path) {
    // Each byte becomes one wide character, which is right for ASCII names only. The names the
    // tests pass here are all ASCII.
    const std::wstring wide(path.begin(), path.end());
    wchar_t* bits = nullptr;
    const int code = meshmark::ExtractWatermark(wide.c_str(), &bits);
    std::string text;
    // `bits` may still be null after the call, and the loop then leaves the text empty. Otherwise
    // it narrows the characters one by one, which loses nothing for '0', '1' and 'X'.
    for (const wchar_t* c = bits; c != nullptr && *c != 0; ++c) text += static_cast<char>(*c);
    // The export hands over an array that its caller must release. Deleting null does nothing, so
    // no test is needed.
    delete[] bits;
    return {code, text};
}

// The files of the working directory but the export's report files.
std::vector<std::string> Files() {
    // Extract is called between checks of the folder, and the export's report files would
    // otherwise be taken for leftovers of the command. Whatever else lies in the folder is listed,
    // temporary files included.
    static const std::set<std::string> kOurs = {"EXwatermark.txt", "EXresult.txt", "SecExWm.txt"};
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        const std::string name = entry.path().filename().string();
        if (kOurs.count(name) == 0) names.push_back(name);
    }
    // A directory is listed in no fixed order, and the tests compare the result with a sorted
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// --- The fixtures: one rippled grid with a single point of highest valence,
// written in each format with what real assets carry. ----------------------

constexpr int kSide = 203;
// The one mesh from which the fixtures below are made. It has 203 * 203 = 41209 points, more than
// a 16-bit index can number, and the singled-out point (101, 101) is the middle of rows and
// columns that run from 0 to 202.
const auto kGrid = meshmark::testing::GridMesh(kSide, kSide, false, {{101, 101}});

// The point is copied out into an array of its own. VTK's GetPoint(id) returns a pointer to
// storage that the next call may overwrite, which would break expressions that use several points.
std::array<double, 3> P(vtkIdType id) {
    std::array<double, 3> p;
    kGrid->GetPoint(id, p.data());
    return p;
}

// The traversal keeps its position inside the grid's cell array, so two traversals must not
// overlap. `ids` is good only until the next step, hence the copy. The first three ids are read
// without a look at `size`: the grid must hold triangles only.
std::vector<std::array<vtkIdType, 3>> Triangles() {
    std::vector<std::array<vtkIdType, 3>> triangles;
    vtkIdType size;
    const vtkIdType* ids;
    for (kGrid->GetPolys()->InitTraversal(); kGrid->GetPolys()->GetNextCell(size, ids);) {
        triangles.push_back({ids[0], ids[1], ids[2]});
    }
    return triangles;
}

// Coordinates in the varied ways files write them; each reads as the same float.
std::string Number(double value, std::size_t i) {
    // The form is chosen by i modulo 4, so 202 is written as "202", "202.000000", "2.020e+02" or
    // "+202.0000". Callers pass a running index, sometimes shifted, to mix the forms within a line
    // and across the file.
    char text[64];
    const char* forms[] = {"%g", "%.6f", "%.3e", "%+.4f"};
    std::snprintf(text, sizeof text, forms[i % 4], value);
    return text;
}

// The text holds each construct a rewriter has to step over: comments, materials, groups,
// smoothing, and texture coordinates between the points. `crlf` changes the line ends and nothing
// else, so both fixtures describe the same model.
std::string Obj(bool crlf) {
    const std::string end = crlf ? "\r\n" : "\n";
    std::ostringstream out;
    out << "# a textured asset" << end << "mtllib asset.mtl" << end << "o asset" << end;
    const vtkIdType n = kGrid->GetNumberOfPoints();
    for (vtkIdType i = 0; i < n; ++i) {
        const auto p = P(i);
        // The shifts by one and two give x, y and z of a line different number forms, so a line
        // cannot be rebuilt from its values without showing in the comparison.
        out << "v " << Number(p[0], i) << " " << Number(p[1], i + 1) << " " << Number(p[2], i + 2) << end;
        out << "vt " << Number(p[0] / kSide, i) << " " << Number(p[1] / kSide, i) << end;
    }
    out << "vn 0 0 1" << end << "g grid" << end << "usemtl stone" << end << "s 1" << end;
    std::size_t f = 0;
    for (const auto& t : Triangles()) {
        out << "f";
        for (const vtkIdType id : t) {
            const vtkIdType v = id + 1;
            // Neighbouring faces use different corner syntax, and a corner has to move as one
            // token: "7/7/1" must not lose its texture or normal index. Face 0 is written "f 1 2
            // 3" in style, face 1 "f 1/1 2/2 3/3", and so on in turns of five.
            switch (f % 5) {
                case 0: out << " " << v; break;
                case 1: out << " " << v << "/" << v; break;
                case 2: out << " " << v << "//1"; break;
                case 3: out << " " << v << "/" << v << "/1"; break;
                case 4: out << " " << id - n; break;  // counted back from the last point
            }
        }
        out << end;
        ++f;
    }
    // Far from the peak: a face over two lines (kept as written), a quad, a
    // face that cleaning makes a line, a duplicate point, unused points.
    out << "f 1 2 \\" << end << kSide + 1 << end;
    // These points come after the triangles on purpose. Indices counted back from the end refer to
    // the points read so far, so id - n is right only while exactly n points stand above: id n - 1
    // gives -1 and id 0 gives -n.
    out << "v 0 0 -1" << end << "v 1 0 -1" << end << "v 0 -0 0" << end << "v 9 9 9" << end;
    // A point no six-digit text holds, so a conversion must write it exactly.
    out << "v 0.123456791 0.76543212 1.00000012" << end;
    // With n = 41209 the added points are 41210 to 41214. The quad uses the first two, the next
    // face uses the point with -0, which equals 0 as a number though not as text, and the last
    // face uses the long coordinates. Point n + 4 stays unused. The final comment has no line end,
    // so a rewriter that adds one would be noticed.
    out << "f 3 4 " << n + 2 << " " << n + 1 << end << "f 5 5 6" << end << "f " << n + 3 << " 7 " << kSide + 7
        << end << "f 9 10 " << n + 5 << end << "# end, without a line end";
    return out.str();
}

enum class PlyKind { Ascii, Little, Big };

// `big` writes the bytes in reverse, so the int 1 becomes 00 00 00 01. This takes the machine
// running the test to be little-endian, and the callers that pass false rely on the same.
void Put(std::string& out, const void* value, std::size_t size, bool big) {
    const auto* bytes = static_cast<const unsigned char*>(value);
    for (std::size_t i = 0; i < size; ++i) out += static_cast<char>(bytes[big ? size - 1 - i : i]);
}

// What a PLY fixture holds beyond the scan's usual properties.
struct PlyExtras {
    bool commentNamingEndHeader = false;  // "end_header" in a comment line
    bool secondIndexList = false;         // a second list of that name (of shorts) after the texture coordinates
};

// A scan's PLY: extra vertex properties, a face scalar before and after the
// corners, per-corner texture coordinates that make VTK's reader copy
// points, a quad, and an element after the faces.
std::string Ply(PlyKind kind, PlyExtras extras = {}) {
    // The three kinds carry the same model, property for property, so ComparePly can follow one
    // layout. Any change to the properties here must be matched there in the list units, the value
    // widths and the vertex record size.
    const std::vector<std::array<vtkIdType, 3>> triangles = Triangles();
    const vtkIdType n = kGrid->GetNumberOfPoints();
    const char* format = kind == PlyKind::Ascii ? "ascii" : kind == PlyKind::Little ? "binary_little_endian" : "binary_big_endian";
    std::string out = std::string("ply\nformat ") + format + " 1.0\ncomment made by the test" +
                      (extras.commentNamingEndHeader ? ", up to end_header\n" : "\n") + "element vertex " +
                      std::to_string(n) +
                      "\nproperty float x\nproperty float y\nproperty float z\nproperty float confidence\n"
                      "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face " +
                      std::to_string(triangles.size() + 1) +
                      "\nproperty uchar intensity\nproperty list uchar int vertex_indices\n"
                      "property list uchar float texcoord\n" +
                      (extras.secondIndexList ? "property list uchar short vertex_index\n" : "") +
                      "property int flags\nelement edge 1\n"
                      "property int vertex1\nproperty int vertex2\nend_header\n";
    const bool big = kind == PlyKind::Big;
    for (vtkIdType i = 0; i < n; ++i) {
        const auto p = P(i);
        const float v[4] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0.5f};
        // Red and blue together spell the point's index: point 300 gets 300 % 256 = 44 and 300 /
        // 256 = 1. A vertex record that moved would therefore carry colours that do not belong to
        // its place.
        const unsigned char rgb[3] = {static_cast<unsigned char>(i), 7, static_cast<unsigned char>(i / 256)};
        if (kind == PlyKind::Ascii) {
            // The double space before z, like the one before the texture coordinates below, is
            // there to be kept: a rewriter that prints lines anew with single spaces would shorten
            // them.
            out += Number(v[0], i) + " " + Number(v[1], i) + "  " + Number(v[2], i) + " 0.5 " + std::to_string(rgb[0]) +
                   " 7 " + std::to_string(rgb[2]) + "\n";
            continue;
        }
        for (const float c : v) Put(out, &c, 4, big);
        out.append(reinterpret_cast<const char*>(rgb), 3);
    }
    std::vector<std::vector<int>> faces;
    for (const auto& t : triangles) faces.push_back({static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2])});
    // The quad covers the first cell of the grid, far from the singled-out middle, so it does not
    // disturb the highest valence. It is the extra face the header counts with triangles.size() +
    // 1.
    faces.push_back({0, 1, kSide + 1, kSide});
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto& corners = faces[f];
        const auto count = static_cast<unsigned char>(corners.size());
        // The scalars before and after the lists tie a record to its place. Intensity repeats
        // every 200 faces, but flags is 3 * f and differs for each face, so exchanged records
        // would show.
        const auto intensity = static_cast<unsigned char>(f % 200);
        const int flags = static_cast<int>(f) * 3;
        // Each point's own texture coordinates, moved half a step on faces of
        // odd number (a seam at every point, so the reader copies points), and
        // now and then a face whose corners share theirs.
        std::vector<float> uv;
        for (const int id : corners) {
            const bool shared = f % 997 == 5;
            // Point 2 gets u = 0.002 on face 0 and (2 + 0.5) / 1000 = 0.0025 on face 1. The last
            // point, 41208, gets v = 41 / 50 = 0.82, so both coordinates stay below 1.
            uv.push_back(shared ? 0.25f : (static_cast<float>(id % 1000) + 0.5f * static_cast<float>(f % 2)) / 1000.0f);
            uv.push_back(shared ? 0.25f : static_cast<float>(id / 1000) / 50.0f);
        }
        // The second list holds other numbers: a reader taking its corners
        // from it would name other points.
        std::vector<std::int16_t> second;
        // The remainder lies between 0 and 6 and fits a 16-bit value, which the point numbers
        // themselves, up to 41208, would not.
        for (const int c : corners) second.push_back(static_cast<std::int16_t>(c % 7));
        if (kind == PlyKind::Ascii) {
            out += std::to_string(intensity) + " " + std::to_string(count);
            for (const int c : corners) out += " " + std::to_string(c);
            out += "  " + std::to_string(uv.size());
            for (const float t : uv) out += " " + Number(t, f);
            if (extras.secondIndexList) {
                out += " " + std::to_string(second.size());
                for (const std::int16_t c : second) out += " " + std::to_string(c);
            }
            out += " " + std::to_string(flags) + "\n";
            continue;
        }
        out += static_cast<char>(intensity);
        out += static_cast<char>(count);
        for (const int c : corners) Put(out, &c, 4, big);
        // This counts values, not corners: 6 for a triangle and 8 for the quad, two for each
        // corner.
        out += static_cast<char>(uv.size());
        for (const float t : uv) Put(out, &t, 4, big);
        if (extras.secondIndexList) {
            out += static_cast<char>(second.size());
            for (const std::int16_t c : second) Put(out, &c, 2, big);
        }
        Put(out, &flags, 4, big);
    }
    // The edge is the last thing in the file, one line of text or eight bytes. ComparePly finds
    // the end of the faces by that size.
    const int edge[2] = {0, 1};
    if (kind == PlyKind::Ascii) {
        out += "0 1\n";
    } else {
        for (const int e : edge) Put(out, &e, 4, big);
    }
    return out;
}

// A binary STL with a text header, colour in the attribute bytes, and a
// facet whose corners meet, which VTK's reader leaves out.
std::string StlBinary() {
    // The facet put in at index 10 names point 5 twice, so it has no area. It is counted in the
    // file's facet count, which makes that one more than Triangles() returns, and it has to
    // survive in the marked file although the reader drops it.
    std::vector<std::array<vtkIdType, 3>> triangles = Triangles();
    triangles.insert(triangles.begin() + 10, {{5, 5, 6}});
    std::string out = "solid-looking header text of a binary file";
    // The header of a binary STL is exactly 80 bytes, so the text is filled up with blanks. It
    // begins with "solid", the word that opens a text STL, so the format cannot be told by that
    // word alone.
    out.resize(80, ' ');
    const auto count = static_cast<std::uint32_t>(triangles.size());
    Put(out, &count, 4, false);
    for (std::size_t f = 0; f < triangles.size(); ++f) {
        const float normal[3] = {0.0f, 0.0f, 1.0f};
        for (const float c : normal) Put(out, &c, 4, false);
        for (const vtkIdType id : triangles[f]) {
            for (const double c : P(id)) {
                const auto value = static_cast<float>(c);
                Put(out, &value, 4, false);
            }
        }
        // The product is cut to 16 bits: facet 2114 gets 65534 and facet 2115 starts over at 29.
        // Neighbouring facets still differ, which shows an attribute that left its facet.
        const auto attribute = static_cast<std::uint16_t>(f * 31);
        Put(out, &attribute, 2, false);
    }
    return out;
}

// The file is one "solid" line followed by facets of seven lines each. CompareStlAscii and
// StlAsciiQuirks find the vertex lines by that count, so a line added here must be reflected in
// both.
std::string StlAscii() {
    std::vector<std::array<vtkIdType, 3>> triangles = Triangles();
    triangles.insert(triangles.begin() + 10, {{5, 5, 6}});
    std::ostringstream out;
    out << "solid fixture\n";
    std::size_t f = 0;
    for (const auto& t : triangles) {
        out << "  facet normal 0 0 1\n    outer loop\n";
        for (const vtkIdType id : t) {
            const auto p = P(id);
            // The form depends on the facet, so one point is written differently in the facets
            // that share it, and the reader has to merge by value rather than by text.
            out << "      vertex " << Number(p[0], f) << " " << Number(p[1], f + 1) << " " << Number(p[2], f + 2) << "\n";
        }
        out << "    endloop\n  endfacet\n";
        ++f;
    }
    out << "endsolid fixture\n";
    return out.str();
}

// --- Format-aware comparisons, independent of the rewriters: each returns
// what differs beyond rotated corners, or "", and counts the rotated records.

std::vector<std::string> SplitLines(const std::string& text) {
    // Each piece keeps its line feed, so the pieces joined give the text back. What follows the
    // last line feed is a piece too: "a\nb" gives "a\n" and "b", while "a\n" gives "a\n" and an
    // empty piece.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start + 1));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Whether `b` is `a` turned left by r units of `unit` elements, r in 1..n-1.
template <typename T>
bool Turned(const std::vector<T>& a, const std::vector<T>& b, std::size_t unit, std::size_t& r) {
    // A turn is accepted only in whole units, so a list of coordinate pairs cannot slip by a
    // single value. `a` = 1 2 3 and `b` = 2 3 1 give r = 1. Equal lists are not tried as a turn of
    // 0, so callers pass records they know to differ, and they read `r` only after true.
    if (a.size() != b.size() || a.empty() || a.size() % unit != 0) return false;
    const std::size_t n = a.size() / unit;
    for (r = 1; r < n; ++r) {
        bool same = true;
        for (std::size_t i = 0; i < a.size() && same; ++i) same = b[i] == a[(i + r * unit) % a.size()];
        if (same) return true;
    }
    return false;
}

// Splitting at white space also swallows a carriage return and the spacing between words. Callers
// that care about either have to compare the lines' sizes and ends themselves.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// OBJ: lines equal, or "f" lines whose corner tokens turned as whole tokens.
std::string CompareObj(const std::string& a, const std::string& b, std::size_t& rotated) {
    const auto la = SplitLines(a), lb = SplitLines(b);
    if (la.size() != lb.size()) return "the number of lines changed";
    for (std::size_t i = 0; i < la.size(); ++i) {
        // A line that is equal byte for byte needs no parsing. This also passes both lines of the
        // continued face, which is not a plain "f" record and must stay as it was written.
        if (la[i] == lb[i]) continue;
        std::vector<std::string> wa = Words(la[i]), wb = Words(lb[i]);
        std::size_t r;
        auto crlf = [](const std::string& line) { return line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0; };
        // Words no longer shows how the line ended, so the end is checked on the raw lines.
        // Turning whole tokens cannot change a line's length, so a differing size means that
        // something else was edited.
        const bool sameEnd = la[i].size() == lb[i].size() && crlf(la[i]) == crlf(lb[i]);
        if (wa.empty() || wa[0] != "f" || wb[0] != "f" || !sameEnd) return "line " + std::to_string(i + 1) + " changed";
        wa.erase(wa.begin());
        wb.erase(wb.begin());
        if (!Turned(wa, wb, 1, r)) return "line " + std::to_string(i + 1) + " is not a rotation: " + lb[i];
        ++rotated;
    }
    return "";
}

// STL ASCII: lines equal, or three vertex lines turned as lines.
std::string CompareStlAscii(const std::string& a, const std::string& b, std::size_t& rotated) {
    const auto la = SplitLines(a), lb = SplitLines(b);
    if (la.size() != lb.size()) return "the number of lines changed";
    for (std::size_t i = 0; i < la.size(); ++i) {
        if (la[i] == lb[i]) continue;
        const std::size_t first = i - (i % 7 == 3 ? 0 : i % 7 == 4 ? 1 : 2);  // facets are 7 lines after the first
        if (i % 7 < 3 || i % 7 > 5) return "line " + std::to_string(i + 1) + " changed";
        const std::vector<std::string> va(la.begin() + first, la.begin() + first + 3);
        const std::vector<std::string> vb(lb.begin() + first, lb.begin() + first + 3);
        std::size_t r;
        if (!Turned(va, vb, 1, r)) return "the vertex lines at line " + std::to_string(first + 1) + " are not a rotation";
        ++rotated;
        // Skips the rest of the facet, so a turned facet is counted once and not once for each
        // changed line.
        i = first + 2;
    }
    return "";
}

std::string CompareStlBinary(const std::string& a, const std::string& b, std::size_t& rotated) {
    // The first 84 bytes are the 80-byte header and the facet count. Equal sizes let the loop
    // compare both files at the same offsets.
    if (a.size() != b.size() || a.compare(0, 84, b, 0, 84) != 0) return "the header or the size changed";
    for (std::size_t at = 84; at + 50 <= a.size(); at += 50) {
        if (a.compare(at, 50, b, at, 50) == 0) continue;
        // In a 50-byte facet the normal takes bytes 0 to 11, the corners 12 to 47 and the
        // attribute 48 to 49. The normal and the attribute belong to the facet as a whole and must
        // not move with its corners.
        if (a.compare(at, 12, b, at, 12) != 0 || a.compare(at + 48, 2, b, at + 48, 2) != 0) {
            return "the normal or attribute bytes of facet " + std::to_string((at - 84) / 50) + " changed";
        }
        const std::vector<char> va(a.begin() + static_cast<long>(at + 12), a.begin() + static_cast<long>(at + 48));
        const std::vector<char> vb(b.begin() + static_cast<long>(at + 12), b.begin() + static_cast<long>(at + 48));
        std::size_t r;
        // The unit is the 12 bytes of one corner's three floats. A shift by one float would also
        // permute the same bytes, but it would mix up the coordinates and is not accepted.
        if (!Turned(va, vb, 12, r)) return "facet " + std::to_string((at - 84) / 50) + " is not a rotation";
        ++rotated;
    }
    return "";
}

// PLY: the header and every vertex and edge byte equal; in each face the
// corners, the texture coordinate pairs and the second list's values turned
// together.
std::string ComparePly(const std::string& a, const std::string& b, bool ascii, PlyExtras extras, std::size_t& rotated) {
    // The search includes the line feed before the word, so a comment that ends in "end_header"
    // does not match: a space stands before it there. The 12 is the length of the text searched
    // for, which puts `body` on the first byte after the header.
    const std::size_t body = a.find("\nend_header\n") + 12;
    if (a.size() != b.size() || a.compare(0, body, b, 0, body) != 0) return "the header or the size changed";
    const vtkIdType n = kGrid->GetNumberOfPoints();
    // Each list of a face: where it starts and its values' width.
    struct List {
        std::size_t first;
        std::size_t unit;  // values a corner
    };
    // It is not enough that each list is a turn of its own: all must have turned by the same
    // number of corners. If the corners moved by one and the texture coordinates by two, each
    // corner would get another's coordinates.
    const auto turnedAlike = [](const std::vector<std::vector<std::string>>& listsA,
                                const std::vector<std::vector<std::string>>& listsB, const std::vector<std::size_t>& units) {
        std::size_t first = 0;
        for (std::size_t l = 0; l < listsA.size(); ++l) {
            std::size_t r;
            if (!Turned(listsA[l], listsB[l], units[l], r) || (l > 0 && r != first)) return false;
            first = r;
        }
        return true;
    };
    // One value a corner in the index lists, two in the texture coordinates, in the order Ply
    // writes the lists.
    const std::vector<std::size_t> units = extras.secondIndexList ? std::vector<std::size_t>{1, 2, 1}
                                                                   : std::vector<std::size_t>{1, 2};
    if (ascii) {
        const auto la = SplitLines(a), lb = SplitLines(b);
        // Each vertex takes one line, so the faces start n lines after the header. A difference
        // above that is a changed header or vertex.
        const std::size_t headerLines = static_cast<std::size_t>(std::count(a.begin(), a.begin() + static_cast<long>(body), '\n'));
        const std::size_t firstFace = headerLines + static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < la.size(); ++i) {
            if (la[i] == lb[i]) continue;
            // The last two pieces are the edge line and the empty piece after the final line feed,
            // so a difference there is no face either.
            if (i < firstFace || i + 2 >= la.size() || la[i].size() != lb[i].size()) return "line " + std::to_string(i + 1) + " changed";
            const auto wa = Words(la[i]), wb = Words(lb[i]);
            // intensity, then each list as its count and values, then flags
            std::vector<std::vector<std::string>> listsA, listsB;
            // `w` walks over the words from the count of one list to the next. For a triangle it
            // starts at 1, takes words 2 to 4 as corners, moves to 5, takes the six values 6 to
            // 11, and ends at 12, which is flags or the second list's count.
            std::size_t w = 1;
            bool same = wa[0] == wb[0] && wa.back() == wb.back();
            for (std::size_t l = 0; l < units.size() && same; ++l) {
                const auto count = static_cast<std::size_t>(std::stoi(wa[w]));
                same = wa[w] == wb[w];
                listsA.emplace_back(wa.begin() + static_cast<long>(w + 1), wa.begin() + static_cast<long>(w + 1 + count));
                listsB.emplace_back(wb.begin() + static_cast<long>(w + 1), wb.begin() + static_cast<long>(w + 1 + count));
                w += 1 + count;
            }
            if (!same || !turnedAlike(listsA, listsB, units)) return "face line " + std::to_string(i + 1) + " is not a rotation: " + lb[i];
            ++rotated;
        }
        return "";
    }
    // A vertex record is four floats and three colour bytes, 4 * 4 + 3 = 19 bytes. Embedding may
    // not touch any of them, so the whole block is compared at once.
    const std::size_t faces = body + static_cast<std::size_t>(n) * 19;
    if (a.compare(body, faces - body, b, body, faces - body) != 0) return "a vertex record changed";
    // Bytes per value in the order of the lists: int corners, float texture coordinates, short
    // second indices. The third is used only when `units` has a third entry.
    const std::size_t widths[] = {4, 4, 2};
    std::size_t at = faces;
    // The eight bytes kept back are the edge element, two ints after the last face. Face records
    // differ in length, so the offset has to be carried from one to the next.
    for (std::size_t f = 0; at + 8 < a.size(); ++f) {
        // The byte after intensity is the number of corners. It passes through unsigned char
        // because plain char may be signed.
        const auto corners = static_cast<std::size_t>(static_cast<unsigned char>(a[at + 1]));
        std::vector<std::vector<std::string>> listsA, listsB;
        std::size_t list = at + 1;
        bool same = a[at] == b[at];
        for (std::size_t l = 0; l < units.size(); ++l) {
            // The size of each list follows from the corner count, while the list's own count byte
            // is only required to be the same in both files. A triangle without a second list
            // takes 1 + 13 + 25 + 4 = 43 bytes: the corner list starts at offset 1, the texture
            // coordinates at 14, flags at 39.
            const std::size_t values = corners * units[l], bytes = values * widths[l];
            same = same && a[list] == b[list];
            listsA.emplace_back(), listsB.emplace_back();
            for (std::size_t v = 0; v < values; ++v) {
                listsA.back().push_back(a.substr(list + 1 + v * widths[l], widths[l]));
                listsB.back().push_back(b.substr(list + 1 + v * widths[l], widths[l]));
            }
            list += 1 + bytes;
        }
        const std::size_t end = list + 4;
        // Untouched records pass as a whole. For the others, intensity, the count bytes and the
        // four bytes of flags must be equal, and only the values inside the lists may have turned.
        if (a.compare(at, end - at, b, at, end - at) != 0) {
            if (!same || a.compare(end - 4, 4, b, end - 4, 4) != 0 || !turnedAlike(listsA, listsB, units))
                return "face " + std::to_string(f) + " is not a rotation";
            ++rotated;
        }
        at = end;
    }
    return a.compare(at, std::string::npos, b, at, std::string::npos) == 0 ? "" : "the edge element changed";
}

// Each fixture is embedded through the command line and its output held against the input with the
// comparison for its format. That the mark is really there is shown separately by reading it back
// with the library's export.
TEST(EmbedFile, ChangesNothingButCornerOrderInsideFaceRecords) {
    WorkDir dir;
    // `make` is a function, so only one of these large files is held at a time. `compare` has one
    // signature for all formats, and the PLY entries wrap ComparePly to fix its extra arguments to
    // those the file was made with.
    struct Fixture {
        const char* name;
        std::function<std::string()> make;
        std::function<std::string(const std::string&, const std::string&, std::size_t&)> compare;
    };
    const Fixture fixtures[] = {
        {"asset.obj", [] { return Obj(false); }, CompareObj},
        {"crlf.obj", [] { return Obj(true); }, CompareObj},
        {"scan_ascii.ply", [] { return Ply(PlyKind::Ascii); },
         [](const std::string& a, const std::string& b, std::size_t& r) { return ComparePly(a, b, true, {}, r); }},
        {"scan_le.ply", [] { return Ply(PlyKind::Little); },
         [](const std::string& a, const std::string& b, std::size_t& r) { return ComparePly(a, b, false, {}, r); }},
        {"scan_be.ply", [] { return Ply(PlyKind::Big); },
         [](const std::string& a, const std::string& b, std::size_t& r) { return ComparePly(a, b, false, {}, r); }},
        // The header ends at its own line, not at a comment that names it.
        {"scan_comment_ascii.ply", [] { return Ply(PlyKind::Ascii, {true, false}); },
         [](const std::string& a, const std::string& b, std::size_t& r) { return ComparePly(a, b, true, {true, false}, r); }},
        // The reader takes the corners from the first list of the name (a
        // text file may hold no list the reader skips).
        {"scan_lists_le.ply", [] { return Ply(PlyKind::Little, {true, true}); },
         [](const std::string& a, const std::string& b, std::size_t& r) { return ComparePly(a, b, false, {true, true}, r); }},
        {"scan_lists_be.ply", [] { return Ply(PlyKind::Big, {false, true}); },
         [](const std::string& a, const std::string& b, std::size_t& r) { return ComparePly(a, b, false, {false, true}, r); }},
        {"part.stl", StlBinary, CompareStlBinary},
        {"part_ascii.stl", StlAscii, CompareStlAscii},
    };
    for (const Fixture& fixture : fixtures) {
        const std::string input = fixture.make();
        WriteBytes(fixture.name, input);
        const std::string output = std::string("marked_") + fixture.name;
        const Outcome run = Meshmark({"embed", fixture.name, output, "--bits", kBits});
        EXPECT_EQ(run.status, 0) << fixture.name << ": " << run.err;
        // Without an output file there is nothing to compare, so the loop goes on with the next
        // format and still reports the rest.
        if (run.status != 0) continue;
        EXPECT_EQ(ReadBytes(fixture.name), input) << fixture.name << ": the input changed";
        std::size_t rotated = 0;
        EXPECT_EQ(fixture.compare(input, ReadBytes(output), rotated), "") << fixture.name;
        // A plain copy of the input would pass the comparison above. At least one turned record
        // shows that the command did its work.
        EXPECT_GT(rotated, 0u) << fixture.name;
        EXPECT_EQ(Extract(output), std::make_pair(1, kBits)) << fixture.name;
        // Both files go at the end of each round, so whatever Files() finds after the loop was
        // left by the command.
        fs::remove(output);
        fs::remove(fixture.name);
    }
    EXPECT_EQ(Files(), std::vector<std::string>{}) << "a temporary file was left";
}

// --- Quirks of real assets, each set apart before the comparison above. ----

std::string LineEnd(const std::string& line) {
    // "\r\n" has to be tried first, since such a line ends in "\n" as well. A last line without a
    // line feed gives an empty string, which the comparisons treat as a line end of its own kind.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return "\r\n";
    return !line.empty() && line.back() == '\n' ? "\n" : "";
}

// Each line's end and whether it is blank must stay with its position; the
// rest compares as plain ASCII STL.
std::string CompareStlAsciiQuirks(const std::string& a, const std::string& b, std::size_t& rotated) {
    // Two passes: here the line ends and the blank lines are checked position by position, then
    // both are removed. What remains again has seven lines to a facet, as CompareStlAscii needs.
    // The line numbers in its messages then count only the lines that are not blank.
    const auto la = SplitLines(a), lb = SplitLines(b);
    if (la.size() != lb.size()) return "the number of lines changed";
    std::string plainA, plainB;
    for (std::size_t i = 0; i < la.size(); ++i) {
        const std::string ea = LineEnd(la[i]), eb = LineEnd(lb[i]);
        if (ea != eb) return "the line end of line " + std::to_string(i + 1) + " changed";
        const std::string ta = la[i].substr(0, la[i].size() - ea.size()), tb = lb[i].substr(0, lb[i].size() - eb.size());
        const bool blankA = ta.find_first_not_of(" \t") == std::string::npos;
        // Vertex lines may change places among themselves, but a blank line between them must stay
        // where it was and not travel with a neighbour.
        if (blankA != (tb.find_first_not_of(" \t") == std::string::npos)) return "a blank line moved to line " + std::to_string(i + 1);
        if (blankA) continue;
        plainA += ta + "\n";
        plainB += tb + "\n";
    }
    return CompareStlAscii(plainA, plainB, rotated);
}

// What follows the first NUL of a line the OBJ reader never sees: it must
// stay as it is; the rest compares as plain OBJ.
std::string CompareObjBeforeNul(const std::string& a, const std::string& b, std::size_t& rotated) {
    const auto la = SplitLines(a), lb = SplitLines(b);
    if (la.size() != lb.size()) return "the number of lines changed";
    std::string seenA, seenB;
    for (std::size_t i = 0; i < la.size(); ++i) {
        const std::size_t na = la[i].find('\0'), nb = lb[i].find('\0');
        // If the input's line has no NUL, the output's may have none either. Otherwise the tails
        // must agree in length and content from the NUL on, though they may start at different
        // offsets.
        if (na == std::string::npos ? nb != na : la[i].size() - na != lb[i].size() - nb || la[i].compare(na, std::string::npos, lb[i], nb, std::string::npos) != 0) {
            return "what follows the NUL of line " + std::to_string(i + 1) + " changed";
        }
        // Cutting at the NUL also cuts off the line end, so it is added again: "f 1 2 3", a NUL,
        // "junk" and a line feed become "f 1 2 3" and a line feed. A line without a NUL is taken
        // whole and already has its end.
        seenA += la[i].substr(0, na) + (na == std::string::npos ? "" : LineEnd(la[i]));
        seenB += lb[i].substr(0, nb) + (nb == std::string::npos ? "" : LineEnd(lb[i]));
    }
    return CompareObj(seenA, seenB, rotated);
}

// Every face line (but the continued one) with bytes after a NUL, which the reader does not see.
std::string ObjWithNuls() {
    std::string text;
    for (const std::string& line : SplitLines(Obj(false))) {
        // The continued face is left out because its backslash must stay the last character before
        // the line feed. Bytes put in between would end the continuation.
        const bool face = line.rfind("f ", 0) == 0 && line.find('\\') == std::string::npos && LineEnd(line) == "\n";
        // The length 6 is given because the string starts with a NUL: without it the constructor
        // would stop at once and add nothing. It counts the NUL, the four letters and the line
        // feed.
        text += face ? line.substr(0, line.size() - 1) + std::string("\0junk\n", 6) : line;
    }
    return text;
}

// Line ends of both kinds, each line's its own, and blank lines between vertex lines.
std::string StlAsciiQuirks(bool mixedEnds, bool blankLines) {
    std::string text;
    std::size_t i = 0;
    for (const std::string& line : SplitLines(StlAscii())) {
        const std::string end = LineEnd(line);
        const std::string body = line.substr(0, line.size() - end.size());
        // Every third line gets the carriage return. Since 3 and 7 have no common factor, each
        // line of the seven-line facet gets both kinds of end in different facets, vertex lines
        // included.
        text += body + (mixedEnds && !end.empty() && i % 3 == 1 ? "\r\n" : end);
        // The extra line goes in after the first vertex line, inside the part that embedding
        // reorders. It is empty or made of spaces and a tab by turns. `i` counts the source lines
        // only, so the added ones do not shift the pattern.
        if (blankLines && i % 7 == 3) text += i % 2 == 0 ? "\n" : "   \t\n";
        ++i;
    }
    return text;
}

// The comparisons for these files first set the quirk apart and then hand over to the plain ones,
// so a quirk may neither be lost nor stop the corners from being turned.
TEST(EmbedFile, QuirksOfRealAssetsAreMarkedInTheirOwnFormat) {
    WorkDir dir;
    struct Quirk {
        const char* name;
        std::string input;
        std::function<std::string(const std::string&, const std::string&, std::size_t&)> compare;
    };
    const Quirk quirks[] = {
        {"nul-bytes.obj", ObjWithNuls(), CompareObjBeforeNul},
        {"mixed_ends.stl", StlAsciiQuirks(true, false), CompareStlAsciiQuirks},
        {"blank_lines.stl", StlAsciiQuirks(false, true), CompareStlAsciiQuirks},
        {"both.stl", StlAsciiQuirks(true, true), CompareStlAsciiQuirks},
    };
    for (const Quirk& quirk : quirks) {
        WriteBytes(quirk.name, quirk.input);
        const std::string output = std::string("marked_") + quirk.name;
        const Outcome run = Meshmark({"embed", quirk.name, output, "--bits", kBits});
        EXPECT_EQ(run.status, 0) << quirk.name << ": " << run.err;
        if (run.status != 0) continue;
        std::size_t rotated = 0;
        EXPECT_EQ(quirk.compare(quirk.input, ReadBytes(output), rotated), "") << quirk.name;
        EXPECT_GT(rotated, 0u) << quirk.name;
        EXPECT_EQ(Extract(output), std::make_pair(1, kBits)) << quirk.name;
    }
}

// Loads the file as extraction does and returns the points left after cleaning. A model that
// cannot be loaded has no mesh and gives an empty list.
std::vector<std::array<double, 3>> CleanedPoints(const std::string& path) {
    const meshmark::LoadedModel model = meshmark::LoadModel(path);
    std::vector<std::array<double, 3>> points;
    for (vtkIdType i = 0; model.mesh != nullptr && i < model.mesh->GetNumberOfPoints(); ++i) {
        std::array<double, 3> p;
        model.mesh->GetPoint(i, p.data());
        points.push_back(p);
    }
    // A conversion may number the points differently, so both sides are sorted. The values are
    // then compared exactly, with no tolerance, so a coordinate rounded on the way would show.
    std::sort(points.begin(), points.end());
    return points;
}

TEST(EmbedFile, AConversionKeepsEveryCoordinateAndSaysWhatItLeavesOut) {
    WorkDir dir;
    WriteBytes("asset.obj", Obj(false));
    // One output is binary, the other text, and the second has its extension in capitals, which
    // must be recognised as the same format.
    for (const char* output : {"asset.ply", "asset_text.PLY"}) {
        std::vector<std::string> arguments = {"embed", "--json", "asset.obj", output, "--bits", kBits};
        if (std::string(output) == "asset_text.PLY") arguments.push_back("--ascii");
        const Outcome run = Meshmark(arguments);
        // Stops the test here, since the report is parsed next and there would be no conversion to
        // check.
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["conversion"], true);
        const std::vector<std::string> leftOut = report["leftOut"];
        for (const char* kept : {"unused or merged points", "point and line cells", "texture coordinates (vt)",
                                 "normals (vn)", "texture-coordinate indices", "objects (o)", "groups (g)",
                                 "material lines", "comment lines"}) {
            // Only a phrase is searched for within the items, so counts and other wording around
            // it may change without breaking the test.
            EXPECT_TRUE(std::any_of(leftOut.begin(), leftOut.end(),
                                    [&](const std::string& item) { return item.find(kept) != std::string::npos; }))
                << output << " does not report " << kept << ": " << run.out;
        }
        EXPECT_EQ(CleanedPoints(output), CleanedPoints("asset.obj")) << output;
        EXPECT_EQ(Extract(output), std::make_pair(1, kBits)) << output;
    }
    // STL holds triangles only: the quad is refused before anything is written.
    const Outcome stl = Meshmark({"embed", "asset.obj", "asset.stl", "--bits", kBits});
    // Status 7 is the refusal the other tests see for models that cannot be marked as asked. The
    // file list below shows that no asset.stl was begun.
    EXPECT_EQ(stl.status, 7);
    EXPECT_NE(stl.err.find("STL holds triangles only"), std::string::npos) << stl.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"asset.obj", "asset.ply", "asset_text.PLY"}));
}

// A PLY whose coordinates are doubles, each with more digits than a float holds.
std::string DoublePly() {
    const auto triangles = Triangles();
    std::ostringstream out;
    out << "ply\nformat ascii 1.0\nelement vertex " << kGrid->GetNumberOfPoints()
        << "\nproperty double x\nproperty double y\nproperty double z\nelement face " << triangles.size()
        << "\nproperty list uchar int vertex_indices\nend_header\n";
    // Seventeen significant digits are enough to give any double back exactly. The added 1e-9
    // makes a coordinate such as 5 need ten digits where a float keeps about seven, so writing
    // floats really loses something here.
    out.precision(17);
    for (vtkIdType i = 0; i < kGrid->GetNumberOfPoints(); ++i) out << P(i)[0] + 1e-9 << " " << P(i)[1] << " " << P(i)[2] << "\n";
    for (const auto& t : triangles) out << "3 " << t[0] << " " << t[1] << " " << t[2] << "\n";
    return out.str();
}

// Each conversion must name what the output format cannot hold, and must not name what the file
// never lost. The second half matters where the reader itself adds or drops points.
TEST(EmbedFile, AConversionReportsWhatItLeavesOutOfEachFormat) {
    WorkDir dir;
    // The facet whose corners meet is in the file and has a normal, so it counts here although the
    // reader leaves it out.
    const std::string facets = std::to_string(Triangles().size() + 1);
    WriteBytes("scan.ply", Ply(PlyKind::Little));
    WriteBytes("part.stl", StlBinary());
    WriteBytes("text.stl", StlAscii());
    WriteBytes("asset.obj", Obj(false));
    WriteBytes("double.ply", DoublePly());
    // A comment that names the header's end is a comment, and the header goes on.
    std::string commented = Ply(PlyKind::Little);
    // The line goes in right after "ply". It names end_header in the middle of a comment, so
    // reading must go on to the real end. The fixture already has one comment, which explains the
    // two header comments expected below.
    commented.insert(commented.find('\n') + 1, "comment the end_header line comes later\n");
    WriteBytes("commented.ply", commented);
    std::string solidHeader = StlBinary();
    solidHeader.replace(0, 5, "solid");
    WriteBytes("solid.stl", solidHeader);
    // `said` holds phrases that must occur in some item of the report, `unsaid` phrases that may
    // occur in none.
    struct Case {
        std::vector<std::string> arguments;  // INPUT OUTPUT [--ascii]
        std::vector<std::string> said, unsaid;
    };
    const Case cases[] = {
        // The points VTK's reader copies at texture seams are not the file's.
        {{"scan.ply", "scan.obj"},
         {"the property vertex confidence", "the property face texcoord", "the element edge", "1 header comments"},
         {"unused or merged points", "more digits"}},
        {{"part.stl", "part.ply"},
         {"the 80-byte header", facets + " facet normals", "facet attribute values", "1 facets whose corners meet"},
         {"unused or merged points"}},
        {{"part.stl", "part_text.stl", "--ascii"}, {facets + " facet normals (recomputed from the corners)"}, {}},
        {{"text.stl", "text.obj"}, {"the solid name \"fixture\"", facets + " facet normals", "1 facets whose corners meet"}, {}},
        // Its last point is written with nine digits.
        {{"asset.obj", "asset.ply"}, {"points whose coordinates have more digits than 32-bit floats hold"}, {}},
        {{"double.ply", "double.obj"}, {"the double precision of the vertex coordinates"}, {}},
        {{"commented.ply", "commented.obj"},
         {"the property vertex confidence", "the property face texcoord", "the element edge", "2 header comments"},
         {}},
        // Binary, as the reader takes it, whatever its first word.
        {{"solid.stl", "solid.ply"}, {"the 80-byte header", facets + " facet normals"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"embed", "--json", "--bits", kBits};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome run = Meshmark(arguments);
        ASSERT_EQ(run.status, 0) << c.arguments[0] << ": " << run.err;
        const std::vector<std::string> leftOut = nlohmann::json::parse(run.out)["leftOut"];
        auto has = [&](const std::string& phrase) {
            return std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& item) { return item.find(phrase) != std::string::npos; });
        };
        for (const std::string& phrase : c.said) EXPECT_TRUE(has(phrase)) << c.arguments[1] << " does not say " << phrase << ": " << run.out;
        for (const std::string& phrase : c.unsaid) EXPECT_FALSE(has(phrase)) << c.arguments[1] << " says " << phrase << ": " << run.out;
    }
}

// A 203 x 203 grid of quads, the four around the centre split into triangles
// so that the centre has the one highest valence.
std::string QuadGrid() {
    // The middle point belongs to eight triangles. At other points no more than five cells meet,
    // so the choice of the reference point is not in doubt even though nearly the whole mesh is
    // quads.
    std::ostringstream out;
    for (vtkIdType i = 0; i < kGrid->GetNumberOfPoints(); ++i) {
        const auto p = P(i);
        out << "v " << p[0] << " " << p[1] << " " << std::sin(p[0] * 0.7) * std::cos(p[1] * 0.3) << "\n";
    }
    const int m = kSide / 2;
    for (int row = 0; row + 1 < kSide; ++row) {
        for (int column = 0; column + 1 < kSide; ++column) {
            // The corners go round the cell, counted from one as OBJ does: the first cell has a =
            // 1, b = 2, c = 205 and d = 204.
            const int a = row * kSide + column + 1, b = a + 1, c = a + kSide + 1, d = a + kSide;
            // With kSide 203, m is 101, and the four cells in rows and columns 100 and 101 are the
            // ones that touch point (101, 101). Splitting them leaves 202 * 202 - 4 = 40800 quads,
            // the number the STL refusal quotes.
            const bool centre = (row == m - 1 || row == m) && (column == m - 1 || column == m);
            // The diagonal alternates so that it meets the middle in all four cells. In cell (100,
            // 100) the middle is c and the cut runs from a to c, while in cell (100, 101) it is d
            // and the cut runs from b to d.
            if (!centre) {
                out << "f " << a << " " << b << " " << c << " " << d << "\n";
            } else if ((row + column) % 2 == 0) {
                out << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
            } else {
                out << "f " << a << " " << b << " " << d << "\nf " << b << " " << c << " " << d << "\n";
            }
        }
    }
    return out.str();
}

// A regular triangulated grid: every one of its 40401 inner points has the
// highest valence.
std::string TiedGrid() {
    // The diagonal runs the same way in every cell, so six triangles meet at each of the 201 * 201
    // = 40401 inner points and fewer at the border. Those are the two numbers in the refusal this
    // model must get.
    std::ostringstream out;
    for (vtkIdType i = 0; i < kGrid->GetNumberOfPoints(); ++i) out << "v " << P(i)[0] << " " << P(i)[1] << " 0\n";
    for (int row = 0; row + 1 < kSide; ++row) {
        for (int column = 0; column + 1 < kSide; ++column) {
            const int a = row * kSide + column + 1, b = a + 1, c = a + kSide + 1, d = a + kSide;
            out << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
        }
    }
    return out.str();
}

TEST(EmbedFile, RefusalsAndFailuresLeaveNoFile) {
    WorkDir dir;
    WriteBytes("model.stl", StlBinary());
    WriteBytes("quads.obj", QuadGrid());
    WriteBytes("tied.obj", TiedGrid());
    // The marked file is an input for the refusal to mark twice. If it could not be made, that
    // case would fail for the wrong reason, so the test stops here.
    ASSERT_EQ(Meshmark({"embed", "model.stl", "marked.ply", "--bits", kBits}).status, 0);
    const std::string model = ReadBytes("model.stl");
    const std::string missing = (fs::current_path() / "no-such-folder").u8string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"model.stl", missing + "/x.ply"}, 8, "cannot write " + missing + "/x.ply: "},
        {{"model.stl", missing + "/x.obj"}, 8, "cannot write " + missing + "/x.obj: "},
        {{"model.stl", missing + "/x.stl"}, 8, "cannot write " + missing + "/x.stl: "},
        {{"model.stl", "model.stl"}, 2, "give --in-place"},
        {{"marked.ply", "again.ply"}, 7, "already reads as marked (bits " + kBits + ", text \"file marks\"); give --remark"},
        {{"model.stl", "out.stl", "--text", ""}, 2, "--text is empty"},
        {{"quads.obj", "out.stl"}, 7, "STL holds triangles only, and 40800 polygons have more corners; write PLY or OBJ instead, or give --triangulate"},
        {{"tied.obj", "out.obj"}, 7, "40401 points share the highest valence (6)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"embed", "--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Cases with just an input and an output get the usual bits. The one that brings its own
        // --text must not, since it is the empty text that is to be refused.
        if (c.arguments.size() == 2) arguments.insert(arguments.end(), {"--bits", kBits});
        const Outcome run = Meshmark(arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << " " << c.arguments[1] << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // With --json a failure also prints one parseable object, carrying the same status and
        // message as the exit code and stderr.
        const nlohmann::json report = nlohmann::json::parse(run.out);  // one object, failures included
        EXPECT_EQ(report["status"], c.status);
        EXPECT_EQ(report["error"].get<std::string>().find(c.message) != std::string::npos, true) << run.out;
        // Checked after every case, so a file left behind is put down to the run that left it and
        // not to a later one.
        EXPECT_EQ(Files(), (std::vector<std::string>{"marked.ply", "model.stl", "quads.obj", "tied.obj"}));
    }
    // One of the cases names the input as its own output. It must be refused before a byte is
    // written.
    EXPECT_EQ(ReadBytes("model.stl"), model);
}

TEST(EmbedFile, ExplicitOptionsForWhatIsRefusedByDefault) {
    WorkDir dir;
    WriteBytes("model.stl", StlBinary());
    WriteBytes("tied.obj", TiedGrid());
    // In place: the input is replaced, by the marked model.
    ASSERT_EQ(Meshmark({"embed", "--in-place", "model.stl", "--bits", kBits}).status, 0);
    // The result has the input's name and there is no second file, so reading the mark from that
    // name is what shows the replacement.
    EXPECT_EQ(Extract("model.stl"), std::make_pair(1, kBits));
    // Re-marking names the bits it replaces.
    const std::string other = meshmark::TextToBits("other");
    // model.stl is marked by the step above, so this run depends on it. The report must give the
    // old bits, while the new file must read only the new ones.
    const Outcome remark = Meshmark({"embed", "--json", "model.stl", "remarked.stl", "--bits", other, "--remark"});
    ASSERT_EQ(remark.status, 0) << remark.err;
    EXPECT_EQ(nlohmann::json::parse(remark.out)["heldBits"], kBits);
    EXPECT_EQ(Extract("remarked.stl"), std::make_pair(1, other));
    // Ties beyond the bound: only around the points this library reads, with a warning.
    const Outcome tied = Meshmark({"embed", "tied.obj", "tied_marked.obj", "--bits", kBits, "--library-points-only"});
    ASSERT_EQ(tied.status, 0) << tied.err;
    EXPECT_NE(tied.err.find("warning: marked around"), std::string::npos) << tied.err;
    // The tied model was refused in the test above. With the option it can be marked, and the
    // export, which is what the option answers to, must read it back.
    EXPECT_EQ(Extract("tied_marked.obj"), std::make_pair(1, kBits));
}

}  // namespace

namespace {

TEST(EmbedFile, AnExistingOutputIsReplacedOnlyWithForce) {
    WorkDir dir;
    WriteBytes("model.stl", StlBinary());
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;  // on stderr; empty when it succeeds
    };
    // The order matters: --in-place marks model.stl, and a later case using it as input would be
    // refused as already marked. It therefore comes last.
    const Case cases[] = {
        {{"model.stl", "out.ply"}, 2, "out.ply exists; give --force to replace it"},
        {{"--sample", "44100", "out.ply"}, 2, "out.ply exists; give --force to replace it"},
        {{"model.stl", "out.ply", "--force"}, 0, ""},
        {{"--in-place", "model.stl"}, 0, ""},  // the input itself needs no --force
    };
    for (const Case& c : cases) {
        // The older file is put back before each case, so each meets an existing output, and its
        // known content shows whether a refused run touched it.
        WriteBytes("out.ply", "an older file");
        std::vector<std::string> arguments = {"embed", "--bits", kBits};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome run = Meshmark(arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[1] << ": " << run.err;
        if (c.status != 0) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(ReadBytes("out.ply"), "an older file");
        } else {
            // An in-place run has no output argument and its mark is in the input, so the file to
            // read depends on the case. out.ply is beside the point there.
            const std::string written = c.arguments[0] == "--in-place" ? "model.stl" : "out.ply";
            EXPECT_EQ(Extract(written), std::make_pair(1, kBits)) << written;
        }
    }
}

TEST(EmbedFile, TheTextIsShownBesideTheBits) {
    WorkDir dir;
    Outcome text = Meshmark({"embed", "--sample", "44100", "hi.ply", "--text", "hi"});
    ASSERT_EQ(text.status, 0) << text.err;
    text.out.erase(std::remove(text.out.begin(), text.out.end(), '\r'), text.out.end());  // Windows' text mode
    // The bits and the text must stand on consecutive lines with this indentation, which is why
    // carriage returns are taken out first: one before the line feed would break the match.
    EXPECT_NE(text.out.find("    bits " + meshmark::TextToBits("hi") + "\n    text \"hi\"\n"), std::string::npos)
        << text.out;
    // hi.ply already carries a mark, so --remark is needed. The report then has three texts to
    // tell apart: the one asked for, the one held before, and the one read back from the new file.
    const Outcome json = Meshmark({"embed", "--json", "--remark", "hi.ply", "there.ply", "--text", "there"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["text"], "there");
    EXPECT_EQ(report["heldText"], "hi");
    EXPECT_EQ(report["readBack"]["text"], "there");

    struct Case {
        std::string text, message;
    };
    // The length is counted in characters, not bytes: the second text has 13 characters in 14
    // bytes, and its message must say 13. The third is short enough, so it can only be refused for
    // its accented letter.
    const Case cases[] = {
        {"thirteen char", "--text is 13 characters long; the mark holds at most 12 ASCII characters, 8 bits each"},
        {"caf\xC3\xA9 au lait!", "--text is 13 characters long"},
        {"caf\xC3\xA9", "--text takes 1 to 12 ASCII characters, and no other"},
    };
    for (const Case& c : cases) {
        const Outcome run = Meshmark({"embed", "hi.ply", "out.ply", "--text", c.text});
        // hi.ply is marked and --remark is not given, which alone would be refused with status 7.
        // Status 2 shows that the text is judged first.
        EXPECT_EQ(run.status, 2) << c.text;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(EmbedFile, AMarkedObjWrittenElsewhereTakesItsMaterials) {
    WorkDir dir;
    fs::create_directories("in/mats");
    fs::create_directories("in/tex");
    // Three libraries are named on top of the one inside Obj: one in a subfolder with a space in
    // its name, one that does not exist, and one that exists but lies above the input's folder.
    WriteBytes("in/asset.obj", "mtllib mats/my mat.mtl\nmtllib missing.mtl\nmtllib ../outside.mtl\n" + Obj(false));
    WriteBytes("in/asset.mtl", "newmtl stone\nmap_Kd stone.png\n");
    WriteBytes("in/stone.png", "stone");
    // The texture line has an option with three numbers before a name that contains a space, and
    // the name is relative to the library's folder: ../tex from in/mats leads to in/tex, still
    // within the input's folder. The absolute path in the next line is expected to bring neither a
    // copy nor a warning.
    WriteBytes("in/mats/my mat.mtl", "newmtl wood\nmap_Kd -s 1 1 1 ../tex/wood grain.png\nbump /nowhere/x.png\n");
    WriteBytes("in/tex/wood grain.png", "wood");
    WriteBytes("outside.mtl", "newmtl far\n");
    // Already in sorted order, as the comparison needs. The names are relative to the input's
    // folder and must come out the same relative to the output's, subfolders included.
    const std::vector<std::string> beside = {"asset.mtl", "mats/my mat.mtl", "stone.png", "tex/wood grain.png"};
    // The output's folder has to exist, since a missing one is refused. The subfolders mats and
    // tex are not made here: the command has to create them.
    fs::create_directories("out/deep");

    const Outcome run = Meshmark({"embed", "--json", "in/asset.obj", "out/deep/marked.obj", "--bits", kBits});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    std::vector<std::string> copied = report["materialsCopied"];
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, beside);
    for (const std::string& name : beside) {
        EXPECT_EQ(ReadBytes(fs::path("out/deep") / fs::u8path(name)), ReadBytes(fs::path("in") / fs::u8path(name))) << name;
    }
    const std::vector<std::string> warnings = report["materialWarnings"];
    // Exactly two warnings, and the test stops if there are not, because the next lines index
    // them.
    ASSERT_EQ(warnings.size(), 2u) << report["materialWarnings"];
    EXPECT_NE(warnings[0].find("missing.mtl, which is not beside it"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("../outside.mtl lies outside the input's folder"), std::string::npos) << warnings[1];

    // A file there that differs is left alone, unless --force.
    fs::remove("out/deep/marked.obj");
    // The marked model was removed first so that this run can do without --force. With --force the
    // altered texture would be replaced too, and that is the step kept for later.
    WriteBytes("out/deep/stone.png", "painted over");
    const Outcome kept = Meshmark({"embed", "in/asset.obj", "out/deep/marked.obj", "--bits", kBits});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("left out/deep/stone.png as it is: it differs from the input's texture (give --force"),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(ReadBytes("out/deep/stone.png"), "painted over");
    // Here marked.obj from the run before and the altered texture are both in the way, and the one
    // option replaces both.
    ASSERT_EQ(Meshmark({"embed", "--force", "in/asset.obj", "out/deep/marked.obj", "--bits", kBits}).status, 0);
    EXPECT_EQ(ReadBytes("out/deep/stone.png"), "stone");

    // Beside its input it needs nothing.
    const Outcome same = Meshmark({"embed", "--json", "in/asset.obj", "in/marked.obj", "--bits", kBits});
    ASSERT_EQ(same.status, 0) << same.err;
    // With the output in the same folder, the references lead to the same files as before, so
    // nothing is copied and even the missing library gives no warning.
    EXPECT_EQ(nlohmann::json::parse(same.out)["materialsCopied"], nlohmann::json::array());
    EXPECT_EQ(nlohmann::json::parse(same.out)["materialWarnings"], nlohmann::json::array());
}

}  // namespace
