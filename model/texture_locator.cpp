#include "model/texture_locator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/keyed_mix.h"

// The rules below are those of VTK 9.1's vtkIncrementalOctreePointLocator
// and vtkIncrementalOctreeNode as the PLY reader sets them up (bounds
// [0,1]x[0,1]x[0,0], tolerance the float 1e-6, 128 points a leaf, no cubic
// octree), in the same arithmetic:
// - The root's box is the bounds with x and y pulled back by 1e-5 and the
//   flat z pushed out to [-0.1, 0.1]. A point lies in a box when
//   min < p <= max; a child is chosen by p > centre on each axis, whether or
//   not the point lies in the box at all.
// - A coordinate is found when an inserted one lies within the tolerance:
//   first the closest in the leaf its descent ends in (the lowest id among
//   equals); unless that one is the coordinate itself, and the coordinate
//   lies within the tolerance of one of its leaf's inner faces, the closest
//   in the other leaves, the first met in the search's depth-first order
//   (children 7 to 0) among equals, taken only when strictly closer. That
//   search reaches every coordinate within the tolerance, since the points'
//   z are all 0 (a leaf whose data box holds the point is always searched),
//   so it is answered from a grid of the coordinates here
//   (model/tolerance_cells.h).
// - A leaf holding 128 points divides when one more comes, unless its points
//   are one point repeated and the new one is too; its points go to the
//   children by the rule above, and a child that would get all 128 and the
//   new one divides again. Points beyond the first 128 of a leaf of repeated
//   points are left out of the division, as VTK leaves them out.
// - Inserted coordinates lie farther apart than the tolerance, but for those
//   with an infinite or NaN coordinate, which are never found.

namespace meshmark {
namespace {

constexpr std::size_t kMaxPointsPerLeaf = 128;
// Groups that some halving separates are separated within about 160 levels
// (floats differ by 2^-149 at least); deeper still is taken as never.
constexpr int kDeepestDivision = 400;

double Distance2(const double a[3], const double b[3]) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

bool Finite(const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

}  // namespace

TextureLocator::TextureLocator()
    : tolerance2_(static_cast<double>(1e-6f) * static_cast<double>(1e-6f)),
      cellsOf_(static_cast<double>(1e-6f)),
      hashKey_(platform::DrawnTableKey()) {
    const double low[3] = {0.0 - 1e-5, 0.0 - 1e-5, 0.0 - 0.1};
    const double high[3] = {1.0, 1.0, 0.0 + 0.1};
    nodes_.emplace_back();
    SetBounds(nodes_[0], low, high);
    cells_.resize(1024);
}

void TextureLocator::SetBounds(Node& node, const double low[3], const double high[3]) const {
    for (int i = 0; i < 3; ++i) {
        node.min[i] = low[i];
        node.max[i] = high[i];
        node.dataMin[i] = high[i];
        node.dataMax[i] = low[i];
    }
}

int TextureLocator::ChildIndex(const Node& node, const double p[3]) const {
    const double* centre = nodes_[static_cast<std::size_t>(node.children)].max;
    return int(p[0] > centre[0]) + (int(p[1] > centre[1]) << 1) + (int(p[2] > centre[2]) << 2);
}

std::int32_t TextureLocator::LeafOf(const double p[3]) const {
    std::int32_t node = 0;
    while (nodes_[static_cast<std::size_t>(node)].children >= 0) {
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        node = n.children + ChildIndex(n, p);
    }
    return node;
}

// GetDistance2ToInnerBoundary: to the leaf's box, or from inside it to the
// nearest face that is not the root's.
double TextureLocator::InnerBoundaryDistance2(const Node& leaf, const double p[3]) const {
    const double* lo = leaf.min;
    const double* hi = leaf.max;
    const double* rootLo = nodes_[0].min;
    const double* rootHi = nodes_[0].max;
    const bool less[3] = {p[0] < lo[0], p[1] < lo[1], p[2] < lo[2]};
    const bool more[3] = {p[0] > hi[0], p[1] > hi[1], p[2] > hi[2]};
    const int within = int(!less[0] && !more[0]) + (int(!less[1] && !more[1]) << 1) + (int(!less[2] && !more[2]) << 2);
    double closest[3];
    for (int i = 0; i < 3; ++i) closest[i] = (within >> i & 1) ? p[i] : (less[i] ? lo[i] : hi[i]);
    switch (within) {
        case 3: {
            const double d = less[2] ? lo[2] - p[2] : p[2] - hi[2];
            return d * d;
        }
        case 5: {
            const double d = less[1] ? lo[1] - p[1] : p[1] - hi[1];
            return d * d;
        }
        case 6: {
            const double d = less[0] ? lo[0] - p[0] : p[0] - hi[0];
            return d * d;
        }
        case 7: {
            double minimum = std::numeric_limits<double>::max();
            const double faces[6] = {p[0] - lo[0], hi[0] - p[0], p[1] - lo[1],
                                     hi[1] - p[1], p[2] - lo[2], hi[2] - p[2]};
            const bool outer[6] = {lo[0] == rootLo[0], hi[0] == rootHi[0], lo[1] == rootLo[1],
                                   hi[1] == rootHi[1], lo[2] == rootLo[2], hi[2] == rootHi[2]};
            for (int f = 0; f < 6; ++f) {
                if (!outer[f] && faces[f] < minimum) minimum = faces[f];
            }
            return minimum != std::numeric_limits<double>::max() ? minimum * minimum : minimum;
        }
        default: return Distance2(p, closest);
    }
}

// Whether the search's depth-first walk (children pushed 0 to 7, so taken 7
// to 0) reaches leaf a before leaf b.
bool TextureLocator::VisitedFirst(std::int32_t a, std::int32_t b) const {
    while (nodes_[static_cast<std::size_t>(a)].depth > nodes_[static_cast<std::size_t>(b)].depth)
        a = nodes_[static_cast<std::size_t>(a)].parent;
    while (nodes_[static_cast<std::size_t>(b)].depth > nodes_[static_cast<std::size_t>(a)].depth)
        b = nodes_[static_cast<std::size_t>(b)].parent;
    std::int8_t indexA = 0, indexB = 0;
    while (a != b) {
        indexA = nodes_[static_cast<std::size_t>(a)].childIndex;
        indexB = nodes_[static_cast<std::size_t>(b)].childIndex;
        a = nodes_[static_cast<std::size_t>(a)].parent;
        b = nodes_[static_cast<std::size_t>(b)].parent;
    }
    return indexA > indexB;
}

// IsInsertedPoint: the coordinate's id or -1.
std::int64_t TextureLocator::Find(const double p[3], std::int32_t leaf) const {
    if (!Finite(p)) return -1;
    std::int64_t firstX, lastX, firstY, lastY;
    cellsOf_.Around(p[0], firstX, lastX);
    cellsOf_.Around(p[1], firstY, lastY);
    std::int32_t inLeaf = -1, elsewhere = -1;
    double inLeafDistance = 0, elsewhereDistance = 0;
    for (std::int64_t x = firstX; x <= lastX; ++x) {
        for (std::int64_t y = firstY; y <= lastY; ++y) {
            const Cell& cell = cells_[Slot(x, y)];
            if (cell.head < 0) continue;
            for (std::int32_t id = cell.head; id >= 0; id = nextInCell_[static_cast<std::size_t>(id)]) {
                double q[3];
                Point(id, q);
                const double d = Distance2(q, p);
                if (!(d <= tolerance2_)) continue;
                const std::int32_t home = leafOfPoint_[static_cast<std::size_t>(id)];
                if (home == leaf) {
                    if (inLeaf < 0 || d < inLeafDistance || (d == inLeafDistance && id < inLeaf)) {
                        inLeaf = id;
                        inLeafDistance = d;
                    }
                    continue;
                }
                if (elsewhere < 0 || d < elsewhereDistance) {
                    elsewhere = id;
                    elsewhereDistance = d;
                } else if (d == elsewhereDistance) {
                    const std::int32_t other = leafOfPoint_[static_cast<std::size_t>(elsewhere)];
                    if (home == other ? id < elsewhere : VisitedFirst(home, other)) elsewhere = id;
                }
            }
        }
    }
    if (elsewhere >= 0 && InnerBoundaryDistance2(nodes_[static_cast<std::size_t>(leaf)], p) < tolerance2_ &&
        (inLeaf < 0 || elsewhereDistance < inLeafDistance)) {
        return elsewhere;
    }
    return inLeaf;
}

std::int64_t TextureLocator::Insert(float u, float v, bool& inserted) {
    const double p[3] = {u, v, 0.0};
    const std::int32_t leaf = LeafOf(p);
    const std::int64_t found = Find(p, leaf);
    inserted = found < 0;
    if (!inserted) return found;
    InsertIntoLeaf(leaf, p);
    return static_cast<std::int64_t>(leafOfPoint_.size()) - 1;
}

std::int32_t TextureLocator::AddPoint(const double p[3], std::int32_t leaf) {
    const auto id = static_cast<std::int32_t>(leafOfPoint_.size());
    points_.push_back(static_cast<float>(p[0]));
    points_.push_back(static_cast<float>(p[1]));
    leafOfPoint_.push_back(leaf);
    nextInCell_.push_back(-1);
    if (Finite(p)) AddToGrid(id);
    return id;
}

void TextureLocator::AddToLeaf(std::int32_t leaf, std::int32_t id) {
    double p[3];
    Point(id, p);
    Node& node = nodes_[static_cast<std::size_t>(leaf)];
    node.ids.push_back(id);
    leafOfPoint_[static_cast<std::size_t>(id)] = leaf;
    for (int i = 0; i < 3; ++i) {
        if (p[i] < node.dataMin[i]) node.dataMin[i] = p[i];
        if (p[i] > node.dataMax[i]) node.dataMax[i] = p[i];
    }
}

// vtkIncrementalOctreeNode::InsertPoint on the leaf the point's descent ends in.
void TextureLocator::InsertIntoLeaf(std::int32_t leaf, const double p[3]) {
    Node& node = nodes_[static_cast<std::size_t>(leaf)];
    if (!node.hasIds || node.keepsAll || node.ids.size() < kMaxPointsPerLeaf || Repeats(node, p)) {
        node.hasIds = true;
        AddToLeaf(leaf, AddPoint(p, leaf));
        return;
    }
    std::vector<std::int32_t> ids = std::move(node.ids);
    node.ids.clear();
    node.hasIds = false;
    if (!Divide(leaf, ids, p, 0)) {
        nodes_[static_cast<std::size_t>(leaf)].ids = std::move(ids);
        nodes_[static_cast<std::size_t>(leaf)].hasIds = true;
        KeepAll(leaf, p);
    }
}

// ContainsDuplicatePointsOnly.
bool TextureLocator::Repeats(const Node& node, const double p[3]) {
    return node.dataMin[0] == p[0] && p[0] == node.dataMax[0] && node.dataMin[1] == p[1] && p[1] == node.dataMax[1] &&
           node.dataMin[2] == p[2] && p[2] == node.dataMax[2];
}

// The points of a full leaf, or of a child that would get all of them, and
// one more: whether no halving of the node's box along the path they share
// ever parts them. On each axis a point keeps its side where it lies beyond
// the box's top, where it never lies above its bottom (NaN included), and
// where all share one value.
bool TextureLocator::NeverSeparated(const Node& node, const std::vector<std::int32_t>& ids, std::size_t count,
                                    const double p[3]) const {
    for (int axis = 0; axis < 3; ++axis) {
        bool above = p[axis] > node.max[axis], below = !(p[axis] > node.min[axis]), same = p[axis] == p[axis];
        for (std::size_t i = 0; i < count && (above || below || same); ++i) {
            double q[3];
            Point(ids[i], q);
            above = above && q[axis] > node.max[axis];
            below = below && !(q[axis] > node.min[axis]);
            same = same && q[axis] == p[axis];
        }
        if (!above && !below && !same) return false;
    }
    return true;
}

// Where VTK's node would divide for ever: it keeps the new point as well.
void TextureLocator::KeepAll(std::int32_t leaf, const double p[3]) {
    dividesForever_ = true;
    nodes_[static_cast<std::size_t>(leaf)].keepsAll = true;
    AddToLeaf(leaf, AddPoint(p, leaf));
}

std::int32_t TextureLocator::MakeChildren(std::int32_t parent) {
    const auto first = static_cast<std::int32_t>(nodes_.size());
    nodes_.resize(nodes_.size() + 8);
    Node& node = nodes_[static_cast<std::size_t>(parent)];
    node.children = first;
    double centre[3];
    for (int i = 0; i < 3; ++i) centre[i] = (node.min[i] + node.max[i]) * 0.5;
    for (int c = 0; c < 8; ++c) {
        double low[3], high[3];
        for (int i = 0; i < 3; ++i) {
            const bool upper = (c >> i & 1) != 0;
            low[i] = upper ? centre[i] : node.min[i];
            high[i] = upper ? node.max[i] : centre[i];
        }
        Node& child = nodes_[static_cast<std::size_t>(first + c)];
        SetBounds(child, low, high);
        child.parent = parent;
        child.childIndex = static_cast<std::int8_t>(c);
        child.depth = node.depth + 1;
    }
    return first;
}

// CreateChildNodes of `node` for VTK's list `ids` (the first 128 count) and
// one more point; false where VTK's would never end, the node then undivided.
bool TextureLocator::Divide(std::int32_t node, const std::vector<std::int32_t>& ids, const double p[3], int depth) {
    double sample[3];
    Point(ids[0], sample);
    if (Repeats(nodes_[static_cast<std::size_t>(node)], sample)) return SeparateDuplicates(node, ids, p);
    if (depth > kDeepestDivision || NeverSeparated(nodes_[static_cast<std::size_t>(node)], ids, kMaxPointsPerLeaf, p))
        return false;
    const std::int32_t first = MakeChildren(node);
    std::size_t counts[8] = {};
    for (std::size_t i = 0; i < kMaxPointsPerLeaf; ++i) {
        double q[3];
        Point(ids[i], q);
        const int c = ChildIndex(nodes_[static_cast<std::size_t>(node)], q);
        nodes_[static_cast<std::size_t>(first + c)].hasIds = true;
        AddToLeaf(first + c, ids[i]);
        ++counts[c];
    }
    const int target = ChildIndex(nodes_[static_cast<std::size_t>(node)], p);
    int divided = -1;
    if (counts[target] == kMaxPointsPerLeaf) {
        if (Divide(first + target, ids, p, depth + 1))
            divided = target;
        else
            KeepAll(first + target, p);
    } else {
        nodes_[static_cast<std::size_t>(first + target)].hasIds = true;
        AddToLeaf(first + target, AddPoint(p, first + target));
        ++counts[target];
    }
    for (int c = 0; c < 8; ++c) {
        Node& child = nodes_[static_cast<std::size_t>(first + c)];
        if (counts[c] == 0 || c == divided) {
            child.hasIds = false;
            child.ids.clear();
        }
    }
    return true;
}

// SeperateExactlyDuplicatePointsFromNewInsertion: the node's points, which
// it takes for one point repeated, and another point; false where VTK's
// would divide for ever.
bool TextureLocator::SeparateDuplicates(std::int32_t node, const std::vector<std::int32_t>& ids, const double p[3]) {
    const std::vector<std::int32_t> first(1, ids[0]);
    if (NeverSeparated(nodes_[static_cast<std::size_t>(node)], first, 1, p)) return false;
    double repeated[3];
    Point(ids[0], repeated);
    std::int32_t duplicates = node, single = node;
    for (int depth = 0; duplicates == single && depth <= kDeepestDivision; ++depth) {
        const std::int32_t divided = duplicates;
        const std::int32_t children = MakeChildren(divided);
        duplicates = children + ChildIndex(nodes_[static_cast<std::size_t>(divided)], repeated);
        single = children + ChildIndex(nodes_[static_cast<std::size_t>(divided)], p);
    }
    if (duplicates == single) {  // not parted after all: that leaf keeps them
        nodes_[static_cast<std::size_t>(duplicates)].ids = ids;
        nodes_[static_cast<std::size_t>(duplicates)].hasIds = true;
        KeepAll(duplicates, p);
        return true;
    }
    nodes_[static_cast<std::size_t>(single)].hasIds = true;
    AddToLeaf(single, AddPoint(p, single));
    Node& to = nodes_[static_cast<std::size_t>(duplicates)];
    to.ids = ids;
    to.hasIds = true;
    for (int i = 0; i < 3; ++i) {
        if (repeated[i] < to.dataMin[i]) to.dataMin[i] = repeated[i];
        if (repeated[i] > to.dataMax[i]) to.dataMax[i] = repeated[i];
    }
    // Beyond the first 128 such a list holds only copies of a point that is
    // never found; the first ones may hold coordinates that are.
    for (std::size_t i = 0; i < std::min(to.ids.size(), kMaxPointsPerLeaf); ++i)
        leafOfPoint_[static_cast<std::size_t>(to.ids[i])] = duplicates;
    return true;
}

void TextureLocator::Point(std::int32_t id, double p[3]) const {
    p[0] = points_[2 * static_cast<std::size_t>(id)];
    p[1] = points_[2 * static_cast<std::size_t>(id) + 1];
    p[2] = 0.0;
}

std::size_t TextureLocator::Slot(std::int64_t x, std::int64_t y) const {
    const std::uint64_t h =
        platform::MixBits(platform::MixBits(hashKey_ ^ static_cast<std::uint64_t>(x)) ^ static_cast<std::uint64_t>(y));
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(h) & mask;; slot = (slot + 1) & mask) {
        const Cell& cell = cells_[slot];
        if (cell.head < 0 || (cell.x == x && cell.y == y)) return slot;
    }
}

void TextureLocator::AddToGrid(std::int32_t id) {
    if (2 * (usedCells_ + 1) > cells_.size()) {
        std::vector<Cell> old(cells_.size() * 2);
        old.swap(cells_);
        for (const Cell& cell : old) {
            if (cell.head >= 0) cells_[Slot(cell.x, cell.y)] = cell;
        }
    }
    double p[3];
    Point(id, p);
    const std::int64_t x = cellsOf_.Cell(p[0]), y = cellsOf_.Cell(p[1]);
    Cell& cell = cells_[Slot(x, y)];
    if (cell.head < 0) {
        cell.x = x;
        cell.y = y;
        ++usedCells_;
    }
    nextInCell_[static_cast<std::size_t>(id)] = cell.head;
    cell.head = id;
}

}  // namespace meshmark
