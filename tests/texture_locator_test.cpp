// The texture locator against VTK's vtkIncrementalOctreePointLocator set up
// as VTK's PLY reader sets it up: the same answer to every insertion, ties
// and leaf divisions included, wherever VTK's locator survives the input.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <vtkIncrementalOctreePointLocator.h>
#include <vtkNew.h>
#include <vtkPoints.h>

#include "model/texture_locator.h"

namespace {

using Coordinates = std::vector<std::pair<float, float>>;

// The index of the first insertion answered otherwise than VTK's locator
// answers it, or -1.
long FirstDifference(const Coordinates& coordinates) {
    vtkNew<vtkPoints> points;
    vtkNew<vtkIncrementalOctreePointLocator> vtk;
    vtk->SetTolerance(1e-6f);
    const double bounds[] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0};
    vtk->InitPointInsertion(points, bounds);
    meshmark::TextureLocator ours;
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        const double p[3] = {coordinates[i].first, coordinates[i].second, 0.0};
        vtkIdType expected;
        const bool expectedInserted = vtk->InsertUniquePoint(p, expected) != 0;
        bool inserted;
        const std::int64_t id = ours.Insert(coordinates[i].first, coordinates[i].second, inserted);
        if (id != expected || inserted != expectedInserted) return static_cast<long>(i);
    }
    EXPECT_FALSE(ours.VtkDividesForever());
    return -1;
}

Coordinates Uniform(std::mt19937& random, int count, float low, float high) {
    std::uniform_real_distribution<float> value(low, high);
    Coordinates c;
    for (int i = 0; i < count; ++i) c.emplace_back(value(random), value(random));
    return c;
}

// Points on a grid of spacing `step`, each repeated near itself: a share of
// them within the tolerance of an earlier one, a share just beyond it, and
// pairs at the same distance from a point between them.
Coordinates NearGrid(std::mt19937& random, int side, float origin, float step) {
    std::uniform_int_distribution<int> pick(0, side - 1), offset(-3, 3);
    Coordinates c;
    for (int i = 0; i < side * side * 3; ++i) {
        const float u = origin + step * static_cast<float>(pick(random));
        const float v = origin + step * static_cast<float>(pick(random));
        const float d = 6e-7f * static_cast<float>(offset(random));
        c.emplace_back(u + d, v);
        c.emplace_back(u, v - d);
    }
    return c;
}

// The centre of the node of the root's box reached by `path` (child indices,
// x in bit 0 and y in bit 1), as VTK halves the box.
std::pair<double, double> Centre(const std::vector<int>& path) {
    double low[2] = {0.0 - 1e-5, 0.0 - 1e-5}, high[2] = {1.0, 1.0};
    for (int child : path) {
        for (int axis = 0; axis < 2; ++axis) {
            const double middle = (low[axis] + high[axis]) * 0.5;
            (child >> axis & 1 ? low : high)[axis] = middle;
        }
    }
    return {(low[0] + high[0]) * 0.5, (low[1] + high[1]) * 0.5};
}

// Around a node's centre: b and a in two quarters, then a point the same
// distance from both, in a third quarter.
void Tie(Coordinates& c, std::pair<double, double> centre) {
    const float e = 1.0f / (1 << 21), d = 1.0f / (1 << 22);
    const float x = static_cast<float>(centre.first), y = static_cast<float>(centre.second);
    c.insert(c.end(), {{x + e, y - e}, {x - e, y + e}, {x + d, y + d}});
}

TEST(TextureLocator, AnswersAsVtksLocator) {
    std::mt19937 random(7);
    const float e = 7e-7f;
    const std::vector<std::pair<const char*, std::function<Coordinates()>>> cases = {
        {"uniform in the unit square", [&] { return Uniform(random, 30000, 0.0f, 1.0f); }},
        {"a cluster that divides deep", [&] { return Uniform(random, 20000, 0.3f, 0.3002f); }},
        {"near a grid, with repeats within and beyond the tolerance",
         [&] { return NearGrid(random, 40, 0.125f, 2e-6f); }},
        {"near a coarse grid", [&] { return NearGrid(random, 30, 0.0f, 1.0f / 29); }},
        {"ties: two points the same distance from a third",
         [&] {
             Coordinates c;
             for (int i = 0; i < 3000; ++i) {
                 const float u = 0.001f * static_cast<float>(i % 997), v = 0.5f + 0.0001f * static_cast<float>(i / 997);
                 c.insert(c.end(), {{u + e, v}, {u - e, v}, {u, v}, {u, v + e}, {u, v - e}, {u + e, v}});
             }
             return c;
         }},
        {"on the centres of nodes and the edges of the box",
         [&] {
             Coordinates c;
             const float marks[] = {0.0f, -0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.125f, -5e-6f, -1e-5f, 1e-6f, 0.999999f};
             for (int r = 0; r < 40; ++r) {
                 for (float a : marks) {
                     for (float b : marks) c.emplace_back(a + 1e-6f * static_cast<float>(r % 5), b);
                 }
             }
             return c;
         }},
        {"a few beyond the square, which VTK survives",
         [&] {
             Coordinates c = Uniform(random, 5000, 0.0f, 1.0f);
             const Coordinates outside = Uniform(random, 60, -3.0f, 4.0f);
             for (std::size_t i = 0; i < outside.size(); ++i)
                 c.insert(c.begin() + static_cast<long>(i * 80), outside[i]);
             c.emplace_back(std::numeric_limits<float>::infinity(), 0.5f);
             c.emplace_back(std::numeric_limits<float>::quiet_NaN(), 0.5f);
             c.emplace_back(1.0000001f, 0.5f);
             c.emplace_back(1.0f, 0.5f);
             return c;
         }},
        // Which of two tied points the locator answers depends on whether
        // their node is divided (the lower id, in one leaf) or not (the one
        // its search reaches first).
        {"ties across the quarters of the undivided root",
         [&] {
             Coordinates c = Uniform(random, 126, 0.0f, 0.4f);
             Tie(c, Centre({}));
             return c;
         }},
        {"ties across the quarters of the divided root",
         [&] {
             Coordinates c = Uniform(random, 127, 0.0f, 0.4f);
             Tie(c, Centre({}));
             return c;
         }},
        {"ties around the centres of deeper nodes",
         [&] {
             Coordinates c = Uniform(random, 30000, 0.0f, 1.0f);
             std::uniform_int_distribution<int> child(0, 3), depth(0, 3);
             for (int i = 0; i < 2000; ++i) {
                 std::vector<int> path(static_cast<std::size_t>(depth(random)));
                 for (int& step : path) step = child(random);
                 Tie(c, Centre(path));
             }
             return c;
         }},
        // A point beyond the square lies in no node's box: one within the
        // tolerance in another leaf is found only from near an inner face.
        {"beyond the square, a neighbour in another leaf",
         [&] {
             Coordinates c = Uniform(random, 200, 0.0f, 1.0f);
             const float y = static_cast<float>(Centre({}).second);
             const float step = 1.0f / (1 << 22);
             c.insert(c.end(), {{1.5f, y + step}, {1.5f, y - step}, {0.9999999f, y + step}, {1.0f, y - step}});
             return c;
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const Coordinates coordinates = make();
        EXPECT_EQ(FirstDifference(coordinates), -1);
    }
}

// 129 coordinates beyond the square that no halving parts make VTK's
// locator divide without end; here that node keeps them, and finds them.
TEST(TextureLocator, KeepsWhatVtksLocatorWouldDivideForEver) {
    for (const float v : {0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        meshmark::TextureLocator locator;
        for (int i = 0; i < 300; ++i) {
            bool inserted;
            EXPECT_EQ(locator.Insert(1.5f + 0.25f * static_cast<float>(i), v, inserted), i);
            EXPECT_TRUE(inserted);
        }
        EXPECT_TRUE(locator.VtkDividesForever());
        bool inserted;
        EXPECT_EQ(locator.Insert(1.5f + 0.25f * 200 + 1e-7f, v, inserted), std::isnan(v) ? 300 : 200);
        EXPECT_EQ(inserted, std::isnan(v) != 0);
    }
}

}  // namespace
