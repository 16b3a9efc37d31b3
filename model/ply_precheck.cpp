/*
 * Finds the first reason a PLY file would be refused, by running header parse, layout plan and
 * body walk in turn and stopping at the first problem.
 */
#include "model/ply_precheck.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "model/ply_header.h"
#include "model/ply_layout.h"
#include "model/ply_walk.h"
#include "platform/opened_file.h"

namespace meshmark {
namespace {

// The walk hands its records to a sink; these empty methods drop them, leaving only its checks.
// There is no base class, so names and parameters must fit the walk's calls.
struct NothingKept {
    void BeginVertices(int, std::size_t) {}
    void Vertices(const PlyVertexRecord*, std::size_t) {}
    void ExtendVertices(std::size_t) {}
    void VerticesAt(std::size_t, const PlyVertexRecord*, std::size_t) {}
    void BeginFaces(int, std::size_t) {}
    void Faces(const PlyFaceRecord*, std::size_t) {}
    void PlainFaces(const std::int64_t*, std::size_t, const int*, std::size_t) {}
    void ExtendPlainFaces(std::size_t, std::size_t) {}
    void PlainFacesAt(std::size_t, const std::int64_t*, std::size_t) {}
    void KeepPlainFaces(std::size_t) {}
    void ExtendListFaces(std::size_t, std::size_t) {}
    void ListFacesAt(std::size_t, std::size_t, const std::int64_t*, const int*, std::size_t) {}
};

}  // namespace

std::string PlyBytesProblem(std::string_view bytes) {
    const ply::Header header = ply::ParseHeader(bytes);
    if (!header.problem.empty()) return header.problem;
    // The layout points at elements inside `header`, which therefore has to outlive the walk.
    PlyLayout layout;
    std::string problem = PlanPlyLayout(header, layout);
    if (!problem.empty()) return problem;
    NothingKept sink;
    return WalkPlyBody(header, layout, bytes, sink);
}

std::string PlyFileProblem(const std::string& utf8Path) {
    platform::OpenedFile file = platform::OpenedFile::Open(utf8Path);
    platform::FileBytes bytes;
    if (!file.IsOpen()) return "it cannot be opened";
    // A failed read is thrown rather than returned as a problem of the file, so PlyFileIsSafe can
    // throw as well.
    if (!ReadAllBytes(file, bytes)) throw std::bad_alloc();
    return PlyBytesProblem(bytes.View());
}

bool PlyFileIsSafe(const std::string& utf8Path) { return PlyFileProblem(utf8Path).empty(); }

}  // namespace meshmark
