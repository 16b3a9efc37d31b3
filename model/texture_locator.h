// The texture coordinates of faces as VTK 9.1's PLY reader tells them apart:
// a vtkIncrementalOctreePointLocator over the unit square with the reader's
// tolerance, into which every coordinate is inserted unless one already
// inserted lies within the tolerance. The reader gives a point a copy for each
// texture coordinate it tells apart, so the copies it makes hang on which
// coordinate the locator answers, ties included; this class answers the same,
// without the locator's cost of searching its tree for each coordinate.
//
// Outside the unit square VTK's locator can divide a node without end (129
// coordinates that no halving of the node separates, for instance the same v
// at many u beyond 1), which crashes the process. Here such a node stops
// dividing and keeps them all; every other answer follows the same rules.
#pragma once

#include <cstdint>
#include <vector>

#include "model/tolerance_cells.h"

namespace meshmark {

class TextureLocator {
public:
    TextureLocator();

    // InsertUniquePoint of (u, v, 0): the id of the coordinate VTK's locator
    // finds within its tolerance, or a new id (ids count from 0) and
    // `inserted`.
    std::int64_t Insert(float u, float v, bool& inserted);

    // Whether VTK's locator would have divided a node without end.
    bool VtkDividesForever() const { return dividesForever_; }

private:
    struct Node {
        double min[3], max[3];          // the node's box: a point lies in it when min < p <= max
        double dataMin[3], dataMax[3];  // of the points put into it while a leaf
        std::int32_t parent = -1;
        std::int32_t children = -1;  // the first of eight, or -1 for a leaf
        std::int32_t depth = 0;
        std::int8_t childIndex = 0;  // among its parent's children
        bool hasIds = false;         // VTK's PointIdSet exists
        bool keepsAll = false;       // divides no more (where VTK's would divide for ever)
        std::vector<std::int32_t> ids;
    };
    struct Cell {
        std::int64_t x = 0, y = 0;
        std::int32_t head = -1;  // the last point put into the cell; -1 for an empty slot
    };

    void SetBounds(Node& node, const double low[3], const double high[3]) const;
    int ChildIndex(const Node& node, const double p[3]) const;
    std::int32_t LeafOf(const double p[3]) const;
    double InnerBoundaryDistance2(const Node& leaf, const double p[3]) const;
    bool VisitedFirst(std::int32_t a, std::int32_t b) const;
    std::int64_t Find(const double p[3], std::int32_t leaf) const;

    std::int32_t AddPoint(const double p[3], std::int32_t leaf);
    void AddToLeaf(std::int32_t leaf, std::int32_t id);
    void InsertIntoLeaf(std::int32_t leaf, const double p[3]);
    bool Divide(std::int32_t node, const std::vector<std::int32_t>& ids, const double p[3], int depth);
    bool SeparateDuplicates(std::int32_t node, const std::vector<std::int32_t>& ids, const double p[3]);
    static bool Repeats(const Node& node, const double p[3]);
    std::int32_t MakeChildren(std::int32_t node);
    bool NeverSeparated(const Node& node, const std::vector<std::int32_t>& ids, std::size_t count,
                        const double p[3]) const;
    void KeepAll(std::int32_t leaf, const double p[3]);

    void Point(std::int32_t id, double p[3]) const;
    std::size_t Slot(std::int64_t x, std::int64_t y) const;
    void AddToGrid(std::int32_t id);

    double tolerance2_;
    std::vector<Node> nodes_;
    std::vector<float> points_;  // u, v of each id, as VTK's float vtkPoints hold them
    std::vector<std::int32_t> leafOfPoint_;
    ToleranceCells cellsOf_;
    std::vector<std::int32_t> nextInCell_;  // the grid of finite coordinates
    std::vector<Cell> cells_;
    std::uint64_t hashKey_;  // drawn for each locator
    std::size_t usedCells_ = 0;
    bool dividesForever_ = false;
};

}  // namespace meshmark
