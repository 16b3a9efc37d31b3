// Micro-benchmarks of the inner stages on an in-memory watermarked sample
// mesh: reference points, grouping, voting and the Hamming stage.
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "analysis/watermark_text.h"
#include "decode/code_word.h"
#include "decode/hamming.h"
#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "detect/reference_points.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"

namespace {

// A watermarked mesh with the id of the first reference point selected on it, which the grouping
// and voting benchmarks measure from.
struct MarkedMesh {
    vtkSmartPointer<vtkPolyData> mesh;
    std::int64_t reference = 0;
};

// One mesh per point count, made on first use.
const MarkedMesh& Marked(int points) {
    // Building and marking a large mesh is slow, so it is kept for the whole run. References into
    // a std::map stay valid when entries are added, so callers may hold theirs while other sizes
    // are made.
    static std::map<int, MarkedMesh> meshes;
    auto found = meshes.find(points);
    if (found != meshes.end()) return found->second;
    MarkedMesh marked{meshmark::MakeSampleMesh(points)};
    std::string reason;
    meshmark::EmbedCodeWord(marked.mesh, meshmark::EncodeCodeWord(meshmark::TextToBits("micro")), reason);
    // Needs at least one reference point, as front() on an empty vector is undefined.
    marked.reference = meshmark::SelectReferencePoints(marked.mesh).front().pointId;
    return meshes.emplace(points, marked).first->second;
}

// The mesh is fetched before the loop, so making it is not timed. Items are points, and the rate
// reads as points per second.
void ReferencePoints(benchmark::State& state) {
    const MarkedMesh& marked = Marked(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(meshmark::SelectReferencePoints(marked.mesh));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Grouping(benchmark::State& state) {
    const MarkedMesh& marked = Marked(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(meshmark::GroupFacesByDistance(marked.mesh, marked.reference));
    // Items are faces here, not points.
    state.SetItemsProcessed(state.iterations() * marked.mesh->GetNumberOfPolys());
}

void Voting(benchmark::State& state) {
    const MarkedMesh& marked = Marked(static_cast<int>(state.range(0)));
    // Grouped once outside the loop, so only the vote is timed.
    const meshmark::GroupTable table = meshmark::GroupFacesByDistance(marked.mesh, marked.reference);
    for (auto _ : state) benchmark::DoNotOptimize(meshmark::VoteGroupBits(marked.mesh, table, marked.reference));
}

void Hamming(benchmark::State& state) {
    std::string coded = meshmark::EncodeCodeWord(meshmark::TextToBits("micro"));
    coded[3] = coded[3] == '0' ? '1' : '0';  // a rejected word runs the longest path of the first pass
    std::string bits;
    for (auto _ : state) {
        // A fresh copy gives each pass the same input, whatever the check does to its argument;
        // the copy is part of the time.
        std::string word = coded;
        benchmark::DoNotOptimize(meshmark::CheckAndCorrectHamming(word, bits));
    }
}

}  // namespace

// Each Arg is a point count, which reaches the function as state.range(0) and selects the mesh in
// Marked.
BENCHMARK(ReferencePoints)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Grouping)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Voting)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Hamming)->Unit(benchmark::kNanosecond);
BENCHMARK_MAIN();
