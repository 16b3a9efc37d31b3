// `meshmark embed` on meshes of polygons of more than three corners, whose
// rotations move them in distance order: each is marked in its own format
// with nothing but corners turned inside face records and reads back, or is
// refused in one short sentence that names the way out, which then marks it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/watermark_text.h"
#include "cli_run.h"
#include "entry/extract_watermark.h"
#include "mesh_folder.h"
#include "model/load_model.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using meshmark::testing::Meshmark;
using meshmark::testing::Outcome;
using meshmark::testing::ReadBytes;
using meshmark::testing::WorkDir;
using meshmark::testing::WriteBytes;

const std::string kBits = meshmark::TextToBits("polygons");
constexpr double kPi = 3.14159265358979323846;

std::pair<int, std::string> Extract(const std::string& path) {
    const std::wstring wide(path.begin(), path.end());
    wchar_t* bits = nullptr;
    const int code = meshmark::ExtractWatermark(wide.c_str(), &bits);
    std::string text;
    for (const wchar_t* c = bits; c != nullptr && *c != 0; ++c) text += static_cast<char>(*c);
    delete[] bits;
    return {code, text};
}

// --- The meshes, built here point by point ---------------------------------

struct Polygons {
    std::vector<std::array<float, 3>> points;
    std::vector<std::vector<int>> faces;
};

// A fixed value in [-0.5, 0.5) for a pair of numbers: noise that keeps
// distances apart without a random generator's platform differences.
double Noise(int a, int b) {
    std::uint32_t h = static_cast<std::uint32_t>(a) * 73856093u ^ static_cast<std::uint32_t>(b) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h % 10000u) / 10000.0 - 0.5;
}

// A disc of quads and nothing else: 200 spokes over 202 rings, each corner a
// little off its circle and spoke, and around the centre point the 100 quads
// of the first ring, which give it the one highest valence.
Polygons QuadDisc() {
    constexpr int kSpokes = 200, kRings = 202;
    Polygons mesh;
    mesh.points.push_back({0, 0, 0});
    for (int ring = 1; ring <= kRings; ++ring) {
        for (int spoke = 0; spoke < kSpokes; ++spoke) {
            const double radius = ring + 0.1 * Noise(ring, spoke);
            const double angle = 2 * kPi * (spoke + 0.2 * Noise(spoke, ring)) / kSpokes;
            mesh.points.push_back({static_cast<float>(radius * std::cos(angle)),
                                   static_cast<float>(radius * std::sin(angle)),
                                   static_cast<float>(0.4 * Noise(ring + 7, spoke))});
        }
    }
    auto at = [](int ring, int spoke) { return 1 + (ring - 1) * kSpokes + spoke % kSpokes; };
    for (int k = 0; k < kSpokes / 2; ++k) mesh.faces.push_back({0, at(1, 2 * k), at(1, 2 * k + 1), at(1, 2 * k + 2)});
    for (int ring = 1; ring < kRings; ++ring) {
        for (int spoke = 0; spoke < kSpokes; ++spoke) {
            mesh.faces.push_back({at(ring, spoke), at(ring, spoke + 1), at(ring + 1, spoke + 1), at(ring + 1, spoke)});
        }
    }
    return mesh;
}

// A rippled grid of side x side points whose cells are quads, but for the
// four around each peak, split into two triangles through it (valence 8 where
// every other point has at most 6), and the cells `split` chooses, split
// along their rising diagonal. Without peaks every inner point ties at 4.
Polygons Grid(int side, const std::vector<std::array<int, 2>>& peaks, const std::function<bool(int, int)>& split) {
    Polygons mesh;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            mesh.points.push_back({static_cast<float>(column), static_cast<float>(row),
                                   static_cast<float>(0.4 * Noise(column, row))});
        }
    }
    for (int row = 0; row + 1 < side; ++row) {
        for (int column = 0; column + 1 < side; ++column) {
            std::vector<int> q = {row * side + column, row * side + column + 1, (row + 1) * side + column + 1,
                                  (row + 1) * side + column};
            auto peak = std::find_if(q.begin(), q.end(), [&](int id) {
                return std::any_of(peaks.begin(), peaks.end(), [&](const auto& p) { return id == p[1] * side + p[0]; });
            });
            if (peak != q.end()) std::rotate(q.begin(), peak, q.end());
            if (peak != q.end() || split(column, row)) {
                mesh.faces.push_back({q[0], q[1], q[2]});
                mesh.faces.push_back({q[0], q[2], q[3]});
            } else {
                mesh.faces.push_back(q);
            }
        }
    }
    return mesh;
}

// A grid whose cell edges each carry a midpoint, or not, as a hash decides:
// polygons of four to eight corners, most of five, six or seven. The four
// cells around the centre are fans through it.
Polygons ManyCorners() {
    constexpr int kSide = 150, kCentre = 75;
    Polygons mesh = Grid(kSide, {}, [](int, int) { return false; });
    std::vector<std::vector<int>> cells = std::move(mesh.faces);
    mesh.faces.clear();
    std::vector<std::pair<std::pair<int, int>, int>> midpoints;  // edge -> point, found by search
    auto midpoint = [&](int a, int b) {
        const std::pair<int, int> edge = {std::min(a, b), std::max(a, b)};
        for (const auto& [e, id] : midpoints) {
            if (e == edge) return id;
        }
        const auto& p = mesh.points[static_cast<std::size_t>(a)];
        const auto& q = mesh.points[static_cast<std::size_t>(b)];
        mesh.points.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, static_cast<float>(0.3 * Noise(a, b))});
        midpoints.push_back({edge, static_cast<int>(mesh.points.size()) - 1});
        return midpoints.back().second;
    };
    for (const std::vector<int>& cell : cells) {
        std::vector<int> polygon;
        for (std::size_t k = 0; k < 4; ++k) {
            const int a = cell[k], b = cell[(k + 1) % 4];
            polygon.push_back(a);
            if (Noise(std::min(a, b), std::max(a, b)) < 0.2) polygon.push_back(midpoint(a, b));
        }
        const auto centre = std::find(polygon.begin(), polygon.end(), kCentre * kSide + kCentre);
        if (centre == polygon.end()) {
            mesh.faces.push_back(polygon);
            continue;
        }
        std::rotate(polygon.begin(), centre, polygon.end());
        for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
            mesh.faces.push_back({polygon[0], polygon[k], polygon[k + 1]});
        }
    }
    return mesh;
}

// Quads on a band of a sphere of radius 100 around the centre point: the four
// corners of each lie at distances from it equal but for the rounding of
// their coordinates and a millionth of jitter. Eight triangles join the
// centre to the band and give it the one highest valence.
Polygons SphereBand() {
    constexpr int kRows = 200, kColumns = 202;
    Polygons mesh;
    mesh.points.push_back({0, 0, 0});
    for (int row = 0; row < kRows; ++row) {
        const double latitude = -1.0 + 2.0 * row / (kRows - 1);
        for (int column = 0; column < kColumns; ++column) {
            const double longitude = 2 * kPi * column / kColumns;
            const double radius = 100 * (1 + 2e-6 * Noise(row, column));
            mesh.points.push_back({static_cast<float>(radius * std::cos(latitude) * std::cos(longitude)),
                                   static_cast<float>(radius * std::cos(latitude) * std::sin(longitude)),
                                   static_cast<float>(radius * std::sin(latitude))});
        }
    }
    auto at = [](int row, int column) { return 1 + row * kColumns + column % kColumns; };
    for (int row = 0; row + 1 < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            mesh.faces.push_back({at(row, column), at(row, column + 1), at(row + 1, column + 1), at(row + 1, column)});
        }
    }
    for (int k = 0; k < 8; ++k) {
        mesh.faces.push_back({0, at(kRows / 2, k * kColumns / 8), at(kRows / 2, k * kColumns / 8 + 1)});
    }
    return mesh;
}

std::string ObjText(const Polygons& mesh) {
    std::ostringstream out;
    out << "# polygons\no mesh\n";
    char number[32];
    for (const auto& p : mesh.points) {
        out << "v";
        for (const float c : p) {
            std::snprintf(number, sizeof number, " %.9g", static_cast<double>(c));
            out << number;
        }
        out << "\n";
    }
    for (const auto& face : mesh.faces) {
        out << "f";
        for (const int id : face) out << " " << id + 1;
        out << "\n";
    }
    return out.str();
}

std::string PlyBinary(const Polygons& mesh) {
    std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(mesh.points.size()) +
                      "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                      std::to_string(mesh.faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto& p : mesh.points) out.append(reinterpret_cast<const char*>(p.data()), 12);
    for (const auto& face : mesh.faces) {
        out += static_cast<char>(face.size());
        for (const int id : face) out.append(reinterpret_cast<const char*>(&id), 4);
    }
    return out;
}

// --- What changed: nothing but corner lists turned ------------------------

bool Turned(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t r = 1; r < a.size(); ++r) {
        bool same = true;
        for (std::size_t i = 0; i < a.size() && same; ++i) same = b[i] == a[(i + r) % a.size()];
        if (same) return true;
    }
    return false;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// OBJ: every line as it was, or an "f" line whose corners turned.
std::string ObjTurnedOnly(const std::string& a, const std::string& b, std::size_t& turned) {
    std::istringstream la(a), lb(b);
    std::string x, y;
    for (std::size_t line = 1; std::getline(la, x); ++line) {
        if (!std::getline(lb, y)) return "the output ends early";
        if (x == y) continue;
        std::vector<std::string> wx = Words(x), wy = Words(y);
        if (wx.empty() || wx[0] != "f" || wy.empty() || wy[0] != "f" || x.size() != y.size() ||
            !Turned({wx.begin() + 1, wx.end()}, {wy.begin() + 1, wy.end()})) {
            return "line " + std::to_string(line) + " changed: " + y;
        }
        ++turned;
    }
    return std::getline(lb, y) ? "the output is longer" : "";
}

// PLY as PlyBinary writes it: header and vertices byte for byte, and each face
// its corner list, turned or not.
std::string PlyTurnedOnly(const std::string& a, const std::string& b, std::size_t& turned) {
    const std::size_t body = a.find("end_header\n") + 11;
    const std::size_t vertices = std::stoul(a.substr(a.find("element vertex ") + 15));
    const std::size_t faces = body + 12 * vertices;
    if (a.size() != b.size() || a.compare(0, faces, b, 0, faces) != 0) {
        return "the header, a vertex or the size changed";
    }
    for (std::size_t at = faces; at < a.size();) {
        const auto corners = static_cast<std::size_t>(static_cast<unsigned char>(a[at]));
        if (a[at] != b[at]) return "a face's corner count changed";
        std::vector<std::string> ca, cb;
        for (std::size_t k = 0; k < corners; ++k) {
            ca.push_back(a.substr(at + 1 + 4 * k, 4));
            cb.push_back(b.substr(at + 1 + 4 * k, 4));
        }
        if (ca != cb && !Turned(ca, cb)) return "the face at byte " + std::to_string(at) + " is not a rotation";
        turned += ca != cb;
        at += 1 + 4 * corners;
    }
    return "";
}

std::string TurnedOnly(const std::string& path, const std::string& a, const std::string& b, std::size_t& turned) {
    return path.substr(path.size() - 3) == "obj" ? ObjTurnedOnly(a, b, turned) : PlyTurnedOnly(a, b, turned);
}

// The ways out a refusal names, each the options it takes: after its last
// "; ", alternatives apart by ", ", each its words that start "--".
std::vector<std::vector<std::string>> WaysOut(const std::string& message) {
    std::vector<std::vector<std::string>> ways;
    std::size_t at = message.rfind("; ");
    if (at == std::string::npos) return ways;
    for (at += 2; at < message.size();) {
        const std::size_t end = std::min(message.find(", ", at), message.size());
        std::vector<std::string> options;
        for (const std::string& word : Words(message.substr(at, end - at))) {
            if (word.rfind("--", 0) == 0) options.push_back(word);
        }
        if (!options.empty()) ways.push_back(options);
        at = end + 2;
    }
    return ways;
}

// A refusal is one short sentence on one line.
void ExpectShortRefusal(const std::string& err, const std::string& what) {
    const std::string prefix = "meshmark embed: cannot mark ";
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << what << ": " << err;
    const std::string message = err.substr(prefix.size(), err.find('\n') - prefix.size());
    EXPECT_EQ(prefix.size() + message.size() + 1, err.size()) << what << ": more than one line: " << err;
    EXPECT_LT(message.size(), 200u) << what << ": " << message;
    EXPECT_EQ(message.find(". "), std::string::npos) << what << ": more than one sentence: " << message;
}

// Marks `input` into `output` with `options`; when it is written, checks that
// it reads back, around every point marked around, and that its own format
// changed only by corners turned. Returns the run.
Outcome MarkAndCheck(const std::string& input, const std::string& output, const std::vector<std::string>& options,
                     const std::string& what) {
    std::vector<std::string> arguments = {"embed", "--json", input, output, "--bits", kBits};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome run = Meshmark(arguments);
    if (run.status != 0) return run;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_TRUE(report["verified"].get<bool>()) << what;
    EXPECT_TRUE(report["readBack"]["everyMarkedPointReadsTheCodeWord"].get<bool>()) << what;
    EXPECT_EQ(Extract(output), std::make_pair(1, kBits)) << what;
    const bool libraryPoints = std::count(options.begin(), options.end(), "--library-points-only") > 0;
    if (!libraryPoints) {
        EXPECT_EQ(report["markedPoints"], report["tiedPoints"]) << what;
    }
    if (!report["conversion"].get<bool>()) {
        std::size_t turned = 0;
        EXPECT_EQ(TurnedOnly(output, ReadBytes(input), ReadBytes(output), turned), "") << what;
        EXPECT_GT(turned, 0u) << what;
        EXPECT_EQ(report["rotatedRecords"], turned) << what;
    }
    return run;
}

TEST(EmbedPolygons, PolygonsOfEverySizeAreMarkedInTheirOwnFormatOrRefusedWithTheWayOut) {
    WorkDir dir;
    const auto none = [](int, int) { return false; };
    struct Case {
        const char* name;
        std::function<Polygons()> make;
        std::vector<std::string> options;
        int status;
        const char* said;  // a refusal: a part of its message
    };
    const Case cases[] = {
        {"quads only", QuadDisc, {}, 0, ""},
        {"quads and triangles",
         [] { return Grid(203, {{101, 101}}, [](int c, int r) { return (7 * r + 3 * c) % 3 == 0; }); }, {}, 0, ""},
        {"five to eight corners", ManyCorners, {}, 0, ""},
        {"quads of corners at nearly equal distances", SphereBand, {}, 0, ""},
        {"a regular quad grid, every inner point tied", [&] { return Grid(203, {}, none); }, {}, 7,
         "40401 points share the highest valence (4), and a mark is laid around at most 64; "
         "--library-points-only marks it around the points this library reads"},
        {"the same, marked around the library's points", [&] { return Grid(203, {}, none); }, {"--library-points-only"},
         0, ""},
        {"a quad grid with four tied points close together",
         [&] { return Grid(203, {{100, 100}, {103, 100}, {100, 103}, {104, 104}}, none); }, {}, 0, ""},
    };
    for (const Case& c : cases) {
        const Polygons mesh = c.make();
        for (const char* type : {"obj", "ply"}) {
            const std::string what = std::string(c.name) + " (" + type + ")";
            const std::string input = std::string("model.") + type, output = std::string("marked.") + type;
            WriteBytes(input, std::string(type) == "obj" ? ObjText(mesh) : PlyBinary(mesh));
            const Outcome run = MarkAndCheck(input, output, c.options, what);
            EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
            if (c.status != 0) {
                EXPECT_NE(run.err.find(c.said), std::string::npos) << what << ": " << run.err;
                ExpectShortRefusal(run.err, what);
                EXPECT_FALSE(fs::exists(output)) << what;
            }
            fs::remove(output);
        }
    }
}

// Long polygons over a grid: each a strip of 15 cells of a row (32 corners),
// one strip of 31 cells in the middle row, 2827 polygons in all: fewer than
// the 3090 the groups need, but as fans of triangles far more, and the first
// corner of the long strip, with its 62 triangles, the one highest valence.
Polygons Strips() {
    constexpr int kSide = 203;
    Polygons mesh = Grid(kSide, {}, [](int, int) { return false; });
    mesh.faces.clear();
    for (int row = 0; row + 1 < kSide; ++row) {
        for (int from = 0; from + 1 < kSide;) {
            const int to = std::min(kSide - 1, from + (row == kSide / 2 && from == 0 ? 31 : 15));
            std::vector<int> strip;
            for (int column = from; column <= to; ++column) strip.push_back(row * kSide + column);
            for (int column = to; column >= from; --column) strip.push_back((row + 1) * kSide + column);
            mesh.faces.push_back(strip);
            from = to;
        }
    }
    return mesh;
}

// Only triangles can carry a mark on the strips: --triangulate is the way out
// the refusal names, and it converts them, says so, and they read back in
// every output type.
TEST(EmbedPolygons, TriangulatingIsTheWayOutWhereOnlyTrianglesCarryTheMark) {
    WorkDir dir;
    const Polygons mesh = Strips();
    WriteBytes("model.obj", ObjText(mesh));
    const Outcome refused = MarkAndCheck("model.obj", "marked.obj", {}, "as it is");
    EXPECT_EQ(refused.status, 7) << refused.err;
    ExpectShortRefusal(refused.err, "as it is");
    EXPECT_EQ(WaysOut(refused.err), (std::vector<std::vector<std::string>>{{"--triangulate"}})) << refused.err;
    for (const char* output : {"marked.obj", "marked.ply", "marked.stl"}) {
        const Outcome run = MarkAndCheck("model.obj", output, {"--triangulate"}, output);
        ASSERT_EQ(run.status, 0) << output << ": " << run.err;
        const nlohmann::json report = nlohmann::json::parse(run.out);
        EXPECT_TRUE(report["conversion"].get<bool>()) << output;
        EXPECT_EQ(report["triangulatedPolygons"], mesh.faces.size()) << output;
        fs::remove(output);
    }
    const Outcome text = Meshmark({"embed", "model.obj", "marked.ply", "--bits", kBits, "--triangulate"});
    const std::string said = "converted, " + std::to_string(mesh.faces.size()) + " polygons split into triangles";
    EXPECT_NE(text.out.find(said), std::string::npos) << text.out;
}

// The textured models of the shared meshes that keep more than 40000 points:
// each is marked in its own format, or refused with a way out that marks it.
TEST(EmbedPolygons, RealTexturedModelsAreMarkedOrNameTheWayOut) {
    WorkDir dir;
    bool any = false;
    for (const char* name : {"peterbilt.obj", "flowerBox.obj"}) {
        const fs::path source = meshmark::testing::MeshFolder() / "obj" / name;
        if (!fs::exists(source)) continue;
        const bool qualifies = meshmark::LoadModel(source.string()).status == meshmark::ModelLoadStatus::Loaded;
        if (!qualifies) continue;  // 40000 points or fewer after cleaning
        any = true;
        const Outcome run = MarkAndCheck(source.string(), "marked.obj", {}, name);
        EXPECT_TRUE(run.status == 0 || run.status == 7) << name << ": " << run.err;
        if (run.status != 7) continue;
        ExpectShortRefusal(run.err, name);
        const auto ways = WaysOut(run.err);
        EXPECT_FALSE(ways.empty()) << name << ": no way out: " << run.err;
        for (const std::vector<std::string>& options : ways) {
            const Outcome marked = MarkAndCheck(source.string(), "marked.obj", options, name);
            EXPECT_EQ(marked.status, 0) << name << " " << options.front() << ": " << marked.err;
            fs::remove("marked.obj");
        }
    }
    if (!any) GTEST_SKIP() << "no shared textured model of more than 40000 points";
}

}  // namespace
