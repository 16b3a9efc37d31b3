// Edited copies of a marked model, made as users' tools make them: the
// binary little-endian PLY files VTK's writer (and embed, which keeps their
// layout) writes, with their faces' corners turned, their faces or points
// put in another order, or their faces taken from two copies.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "work_dir.h"

namespace meshmark::testing {

struct PlyTriangles {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<std::int32_t, 3>> faces;
};

// The header VTK's writer gives a mesh of points and triangles.
inline PlyTriangles ReadPlyTriangles(const std::filesystem::path& path) {
    const std::string bytes = ReadBytes(path);
    const std::string end = "end_header\n";
    const std::size_t body = bytes.find(end) + end.size();
    std::istringstream header(bytes.substr(0, body));
    std::size_t points = 0, faces = 0;
    for (std::string line; std::getline(header, line);) {
        std::istringstream words(line);
        std::string word, element;
        words >> word >> element;
        if (word == "element" && element == "vertex") words >> points;
        if (word == "element" && element == "face") words >> faces;
    }
    EXPECT_NE(bytes.find("property list uchar int vertex_indices"), std::string::npos) << path;
    PlyTriangles mesh;
    mesh.points.resize(points);
    mesh.faces.resize(faces);
    const char* at = bytes.data() + body;
    std::memcpy(mesh.points.data(), at, points * 12);
    at += points * 12;
    for (auto& face : mesh.faces) {
        EXPECT_EQ(*at, 3) << "only triangles";
        std::memcpy(face.data(), at + 1, 12);
        at += 13;
    }
    return mesh;
}

inline void WritePlyTriangles(const std::filesystem::path& path, const PlyTriangles& mesh) {
    std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(mesh.points.size()) +
                        "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                        std::to_string(mesh.faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    bytes.append(reinterpret_cast<const char*>(mesh.points.data()), mesh.points.size() * 12);
    for (const auto& face : mesh.faces) {
        bytes += '\3';
        bytes.append(reinterpret_cast<const char*>(face.data()), 12);
    }
    WriteBytes(path, bytes);
}

// Every face's corners turned `by` places to the front (f a b c: by 1, f b c a).
inline void TurnCorners(PlyTriangles& mesh, int by) {
    for (auto& face : mesh.faces) std::rotate(face.begin(), face.begin() + by, face.end());
}

inline void ReverseCorners(PlyTriangles& mesh) {
    for (auto& face : mesh.faces) std::reverse(face.begin(), face.end());
}

inline void ShuffleFaces(PlyTriangles& mesh, unsigned seed) {
    std::mt19937 random(seed);
    std::shuffle(mesh.faces.begin(), mesh.faces.end(), random);
}

inline void RenumberPoints(PlyTriangles& mesh, unsigned seed) {
    std::vector<std::int32_t> to(mesh.points.size());
    std::iota(to.begin(), to.end(), 0);
    std::mt19937 random(seed);
    std::shuffle(to.begin(), to.end(), random);
    std::vector<std::array<float, 3>> points(mesh.points.size());
    for (std::size_t i = 0; i < to.size(); ++i) points[static_cast<std::size_t>(to[i])] = mesh.points[i];
    mesh.points = points;
    for (auto& face : mesh.faces) {
        for (auto& corner : face) corner = to[static_cast<std::size_t>(corner)];
    }
}

// The squared distance of each face's centroid from `reference`, as the
// grouping measures it (in double, from the float coordinates).
inline std::vector<double> FaceDistances(const PlyTriangles& mesh, const std::array<double, 3>& reference) {
    std::vector<double> distances;
    for (const auto& face : mesh.faces) {
        double squared = 0;
        for (int axis = 0; axis < 3; ++axis) {
            double centroid = 0;
            for (const std::int32_t corner : face) centroid += mesh.points[static_cast<std::size_t>(corner)][axis];
            const double d = centroid / 3 - reference[axis];
            squared += d * d;
        }
        distances.push_back(squared);
    }
    return distances;
}

// The faces in order of distance from `reference`, nearest first: rank r
// falls into group r / 30 of a reading around it.
inline std::vector<std::size_t> FacesByDistance(const PlyTriangles& mesh, const std::array<double, 3>& reference) {
    const std::vector<double> distances = FaceDistances(mesh, reference);
    std::vector<std::size_t> order(distances.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distances[a] < distances[b]; });
    return order;
}

// Face i from `second` where `fromSecond(i)`, else from `first`: both copies
// of one model, whose records differ only in corner order.
inline PlyTriangles MixFaces(const PlyTriangles& first, const PlyTriangles& second,
                             const std::function<bool(std::size_t)>& fromSecond) {
    PlyTriangles mixed = first;
    for (std::size_t i = 0; i < mixed.faces.size(); ++i) {
        if (fromSecond(i)) mixed.faces[i] = second.faces[i];
    }
    return mixed;
}

}  // namespace meshmark::testing
