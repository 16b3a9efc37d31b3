// Meshes made to be slow to merge, shared by the tests and the benchmark: a
// grid whose every point is NaN, and floods crafted against the point hash
// the merging used before its hash was keyed. With a key drawn per table and
// per call, a flood made against one hash is spread out like any other set
// of points; the floods show what a fixed hash let a file do.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark::testing {

// splitmix64's finaliser, as the unkeyed hash applied it per coordinate, and
// its inverse, to solve for a coordinate that gives a chosen hash.
inline std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

inline std::uint64_t Unmix(std::uint64_t h) {
    auto inverse = [](std::uint64_t a) {
        std::uint64_t x = a;  // Newton's iteration modulo 2^64
        for (int i = 0; i < 6; ++i) x *= 2 - a * x;
        return x;
    };
    auto unshift = [](std::uint64_t v, int shift) {
        std::uint64_t x = v;
        for (int i = 0; i < 64 / shift + 1; ++i) x = v ^ (x >> shift);
        return x;
    };
    h = unshift(h, 31);
    h *= inverse(0x94d049bb133111ebULL);
    h = unshift(h, 27);
    h *= inverse(0xbf58476d1ce4e5b9ULL);
    return unshift(h, 30);
}

template <typename Value>
std::uint64_t BitsOf(Value value) {
    if (value == Value(0)) value = Value(0);  // -0 hashed as +0
    if constexpr (sizeof(Value) == 4) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
}

// The point hash of the merging before it was keyed: z, then y, then x,
// each mixed into the hash so far. The tables took their home slot from its
// low bits, the sort-based merging its buckets and runs from its upper 32.
template <typename Value>
std::uint64_t UnkeyedPointHash(const Value p[3]) {
    std::uint64_t h = 0;
    for (int axis = 2; axis >= 0; --axis) h = Mix(BitsOf(p[axis]) ^ h);
    return h;
}

// A side x side grid of float points, triangulated, its z from `z(column, row)`.
template <typename Z>
vtkSmartPointer<vtkPolyData> FloatGrid(int side, Z z) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) points->InsertNextPoint(column, row, z(column, row));
    }
    auto triangles = vtkSmartPointer<vtkCellArray>::New();
    for (int row = 0; row + 1 < side; ++row) {
        for (int column = 0; column + 1 < side; ++column) {
            const vtkIdType a = static_cast<vtkIdType>(row) * side + column;
            const vtkIdType first[3] = {a, a + 1, a + side + 1}, second[3] = {a, a + side + 1, a + side};
            triangles->InsertNextCell(3, first);
            triangles->InsertNextCell(3, second);
        }
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(triangles);
    return mesh;
}

// Points per side of the small flood: 50176 points, for which a table takes 2^17 slots.
constexpr int kFloodSide = 224;

// A small flood against the unkeyed hash: grid points whose z noise (below
// 1e-3) puts every point's home slot into the first 4096 slots of every
// table up to 2^17 slots.
inline vtkSmartPointer<vtkPolyData> FloodedGrid() {
    std::uint32_t seed = 1;
    return FloatGrid(kFloodSide, [&](int column, int row) {
        for (;;) {
            seed = seed * 1664525u + 1013904223u;
            const float p[3] = {float(column), float(row), float((seed >> 8) * 1e-3 / (1 << 24))};
            if ((UnkeyedPointHash(p) & 0x1F000u) == 0) return double(p[2]);
        }
    });
}

// The same grid without the noise: the ordinary mesh of the flood's size.
inline vtkSmartPointer<vtkPolyData> PlainGrid() { return FloatGrid(kFloodSide, [](int, int) { return 0.0; }); }

// A 201 x 201 grid of points that are all NaN, none of which merges.
inline vtkSmartPointer<vtkPolyData> NaNGrid() { return FloatGrid(201, [](int, int) { return std::nan(""); }); }

// The slot bits a table flood empties: every home slot lies in the first
// 4096 of every table from 2^13 up to 2^23 slots, the size the binary STL
// reader's table took for files of up to some 400 MB.
constexpr std::uint64_t kTableFloodBits = 0x7FF000u;

// A flood of a whole mesh of float points against the unkeyed table: each
// point's z moves by its lowest mantissa bits (a few units in the last
// place) until its unkeyed hash has none of kTableFloodBits. Equal points
// stay equal, so the mesh keeps its shape, size and merging (but for points
// that differed in those bits alone).
inline void FloodUnkeyedTable(vtkPolyData* mesh) {
    auto* xyz = vtkFloatArray::SafeDownCast(mesh->GetPoints()->GetData());
    if (xyz == nullptr) return;
    for (vtkIdType i = 0; i < xyz->GetNumberOfTuples(); ++i) {
        float* p = xyz->GetPointer(3 * i);
        std::uint32_t bits;
        std::memcpy(&bits, &p[2], sizeof bits);
        for (std::uint32_t low = 0; low < (1u << 16); ++low) {
            const std::uint32_t tried = (bits & ~0xFFFFu) | low;
            float z;
            std::memcpy(&z, &tried, sizeof z);
            const float q[3] = {p[0], p[1], z};
            if ((UnkeyedPointHash(q) & kTableFloodBits) == 0) {
                p[2] = z;
                break;
            }
        }
    }
}

// `mesh` as a soup of triangles in a random order, every corner a point of
// its own: each use of a point gets its own z, moved by the lowest mantissa
// bits (a few units in the last place). Where `flood`, each such z is also
// one whose unkeyed hash has none of kTableFloodBits, as a file crafted to
// cost most against the unkeyed table: every point a new one in the ordered
// map, looked up at random.
inline vtkSmartPointer<vtkPolyData> TriangleSoup(vtkPolyData* mesh, bool flood) {
    std::vector<std::uint32_t> nextLow(static_cast<std::size_t>(mesh->GetNumberOfPoints()), 0);
    std::vector<vtkIdType> order(static_cast<std::size_t>(mesh->GetNumberOfPolys()));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(20270103));
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    points->Allocate(3 * mesh->GetNumberOfPolys());
    auto triangles = vtkSmartPointer<vtkCellArray>::New();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (const vtkIdType face : order) {
        mesh->GetPolys()->GetCellAtId(face, ids);
        vtkIdType corners[3];
        for (vtkIdType k = 0; k < 3 && k < ids->GetNumberOfIds(); ++k) {
            double at[3];
            mesh->GetPoint(ids->GetId(k), at);
            float p[3] = {float(at[0]), float(at[1]), float(at[2])};
            std::uint32_t bits;
            std::memcpy(&bits, &p[2], sizeof bits);
            // Each use of the point goes on from where the last one stopped.
            for (std::uint32_t& low = nextLow[static_cast<std::size_t>(ids->GetId(k))]; low < (1u << 16);) {
                const std::uint32_t tried = (bits & ~0xFFFFu) | low++;
                std::memcpy(&p[2], &tried, sizeof p[2]);
                if (!flood || (UnkeyedPointHash(p) & kTableFloodBits) == 0) break;
            }
            corners[k] = points->InsertNextPoint(p[0], p[1], p[2]);
        }
        triangles->InsertNextCell(3, corners);
    }
    auto soup = vtkSmartPointer<vtkPolyData>::New();
    soup->SetPoints(points);
    soup->SetPolys(triangles);
    return soup;
}

}  // namespace meshmark::testing
