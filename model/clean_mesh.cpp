#include "model/clean_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <new>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include "model/first_use_numbering.h"
#include "model/float_through_double.h"
#include "model/growing_array.h"
#include "vtkExt/exact_point_table.h"
#include "vtkExt/vtkExactMergePoints.h"
#include "parallel/parts.h"
#include "platform/huge_pages.h"

namespace meshmark {
namespace {

// What a cleaned cell of each kind keeps; the order is that of the output's
// cell ids (and of vtkPolyData's).
enum Kind { kVerts, kLines, kPolys, kStrips, kKinds };

// One output cell array, with the input cell id of each of its cells when
// there is cell data to copy.
struct CellsOut {
    bool made = false;  // the filter sets an array only when it made one
    bool withInputCells = false;
    Growing<vtkIdType> offsets;
    Growing<vtkIdType> connectivity;
    std::vector<vtkIdType> inputCells;

    CellsOut() { offsets.Push(0); }

    // Room for a kind's own cells; cells demoted from other kinds are few.
    void Reserve(vtkIdType cells, vtkIdType ids) {
        offsets.Reserve(offsets.Size() + static_cast<std::size_t>(cells));
        connectivity.Reserve(connectivity.Size() + static_cast<std::size_t>(ids));
        if (withInputCells) inputCells.reserve(inputCells.size() + static_cast<std::size_t>(cells));
    }

    void Add(const vtkIdType* ids, vtkIdType count, vtkIdType inputCell) {
        made = true;
        for (vtkIdType i = 0; i < count; ++i) connectivity.Push(ids[i]);
        offsets.Push(static_cast<vtkIdType>(connectivity.Size()));
        if (withInputCells) inputCells.push_back(inputCell);
    }

    vtkSmartPointer<vtkCellArray> TakeArray() {
        if (offsets.Failed() || connectivity.Failed()) throw std::bad_alloc();
        auto cells = vtkSmartPointer<vtkCellArray>::New();
        auto offsetArray = offsets.Release<vtkIdTypeArray>(1);
        cells->SetData(offsetArray, connectivity.Release<vtkIdTypeArray>(1));
        return cells;
    }
};

// Per input point: the id of the first point equal to it (its own id for the
// first), or once its class has a cleaned id, that id tagged with kAssigned.
constexpr std::uint32_t kAssigned = 0x80000000u;
// A point that merges with nothing: each of its uses makes a new point, as
// the locator, finding no equal, inserts it again each time.
constexpr std::uint32_t kFresh = 0x7FFFFFFFu;
constexpr vtkIdType kMaxCount = kFresh - 1;

// Cells a thread of the parallel passes takes at least.
constexpr std::size_t kCellsPerPart = std::size_t(1) << 14;

// Each point's class, the first point equal to it, or kFresh for one that
// merges with nothing (NaN points, or every point when the cleaning merges
// nothing). Points known to be distinct are each the first of their own.
template <typename Value>
platform::UnfilledArray<std::uint32_t> PointClasses(const Value* xyz, std::size_t count, bool merge,
                                                    ReadPoints points) {
    if (merge && points == ReadPoints::MayRepeat) {
        platform::UnfilledArray<std::uint32_t> classes = FirstEqualPoints(xyz, count);
        parallel::ForEachPart(count, kPointsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (classes[i] == kEqualsNothing) classes[i] = kFresh;
            }
        });
        return classes;
    }
    platform::UnfilledArray<std::uint32_t> classes(count);
    parallel::ForEachPart(count, kPointsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Value* p = xyz + 3 * i;
            const bool nan = std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
            classes[i] = merge && !nan ? static_cast<std::uint32_t>(i) : kFresh;
        }
    });
    return classes;
}

// The output's points: per cleaned point, the input point of its first use,
// stored as the filter stores a point, through a double; and their data.
template <typename Value, typename FirstUses>
void SetCleanedPoints(vtkPolyData* output, vtkPolyData* input, const Value* xyz, const FirstUses& firstUse,
                      int pointType) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataType(pointType);
    points->SetNumberOfPoints(static_cast<vtkIdType>(firstUse.size()));
    Value* out = static_cast<Value*>(points->GetData()->GetVoidPointer(0));
    parallel::ForEachPart(firstUse.size(), kPointsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t id = begin; id < end; ++id) {
            const Value* p = xyz + 3 * static_cast<std::size_t>(firstUse[id]);
            for (int axis = 0; axis < 3; ++axis) out[3 * id + axis] = FloatThroughDouble(p[axis]);
        }
    });
    output->SetPoints(points);

    vtkPointData* inPoints = input->GetPointData();
    if (inPoints->GetNumberOfArrays() > 0) {
        vtkPointData* outPoints = output->GetPointData();
        outPoints->CopyAllocate(inPoints, static_cast<vtkIdType>(firstUse.size()));
        for (std::size_t id = 0; id < firstUse.size(); ++id)
            outPoints->CopyData(inPoints, static_cast<vtkIdType>(firstUse[id]), static_cast<vtkIdType>(id));
    }
}

// The cleaning of a mesh of polygons only, without cell data (what the
// readers give), in passes split over threads. It numbers the points as
// the walk in cell order does: a class's id is the count of first uses
// before its first corner, a fresh point's each use being a first use.
// Polygons that keep fewer than three corners become lines and vertex cells,
// in input order within each kind, as the walk files them.
class PolygonCleaner {
public:
    // `over`: the input's polygons, when the cleaned ones may be written
    // over them (nothing else holds them, and they are stored as ids).
    PolygonCleaner(platform::UnfilledArray<std::uint32_t> classes, vtkCellArray* over)
        : classes_(std::move(classes)), over_(over) {}

    // False on an id outside the point set.
    template <typename Id>
    bool Walk(const Id* offsets, const Id* connectivity, std::size_t cellCount) {
        const std::size_t classesCount = classes_.size();
        const auto pointCount = static_cast<vtkIdType>(classesCount);
        const auto cornerCount = static_cast<std::size_t>(offsets[cellCount]);
        // Per point its class and, for the first point of a class, the
        // class's first corner, then its id: side by side, as a point is
        // most often the first of its own.
        std::unique_ptr<PointSlot[]> slots(new PointSlot[classesCount]);
        parallel::ForEachPart(classesCount, kPointsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                slots[i].pointClass = classes_[i];
                slots[i].first.store(kFresh, std::memory_order_relaxed);
            }
        });
        platform::UnfilledArray<std::uint32_t>().swap(classes_);
        // Each use of a fresh point is a first use; each class's first
        // corner is the earliest that any part offers.
        FirstUseMarks marks(cornerCount);
        std::atomic<bool> inRange{true};
        parallel::ForEachPart(cellCount, kCellsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (auto c = static_cast<std::size_t>(offsets[begin]); c < static_cast<std::size_t>(offsets[end]); ++c) {
                const auto point = static_cast<vtkIdType>(connectivity[c]);
                if (point < 0 || point >= pointCount) {
                    inRange = false;
                    return;
                }
                const std::uint32_t mine = slots[point].pointClass;
                if (mine == kFresh) marks.Mark(c);
                else KeepEarliest(slots[mine].first, static_cast<std::uint32_t>(c));
            }
        });
        if (!inRange) return false;
        parallel::ForEachPart(classesCount, kPointsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint32_t first = slots[i].first.load(std::memory_order_relaxed);
                if (first != kFresh) marks.Mark(first);
            }
        });
        marks.Count();
        firstUse_.resize(marks.Total());
        // A class's id is the count of first uses before its first corner.
        parallel::ForEachPart(classesCount, kPointsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const std::uint32_t first = slots[i].first.load(std::memory_order_relaxed);
                if (first == kFresh) continue;
                const std::size_t id = marks.Rank(first);
                slots[i].first.store(static_cast<std::uint32_t>(id), std::memory_order_relaxed);
                firstUse_[id] = static_cast<std::uint32_t>(connectivity[first]);
            }
        });

        // Each part writes its polygons where its input cells sit, which no
        // later output cell passes; they move up behind the parts before.
        // Over the input itself, a part writes no further than it has read,
        // once it knows where its cells start.
        vtkIdType* offsetsBase;
        vtkIdType* idsBase;
        if constexpr (sizeof(Id) == sizeof(vtkIdType)) {
            if (over_ != nullptr) {
                offsetsBase = reinterpret_cast<vtkIdType*>(const_cast<Id*>(offsets));
                idsBase = reinterpret_cast<vtkIdType*>(const_cast<Id*>(connectivity));
            }
        } else {
            over_ = nullptr;
        }
        if (over_ == nullptr) {
            polys_.offsets.Reserve(cellCount + 1);  // exactly: no room beyond the input's
            polys_.connectivity.Reserve(cornerCount);
            if (!polys_.offsets.Resize(cellCount + 1) || !polys_.connectivity.Resize(cornerCount))
                throw std::bad_alloc();
            offsetsBase = polys_.offsets.Data();
            idsBase = polys_.connectivity.Data();
        }
        std::vector<PartCells> parts(parallel::PartCount(cellCount, kCellsPerPart));
        for (std::size_t part = 0; part < parts.size(); ++part) {
            parts[part].inputCells = parallel::PartBegin(part, parts.size(), cellCount);
            parts[part].inputIds = static_cast<std::size_t>(offsets[parts[part].inputCells]);
        }
        parallel::RunParts(parts.size(), cellCount, [&](std::size_t part, std::size_t begin, std::size_t end) {
            PartCells& mine = parts[part];
            const std::size_t from = mine.inputIds;
            vtkIdType* offsetsOut = offsetsBase + begin + 1;
            vtkIdType* idsOut = idsBase + from;
            std::vector<vtkIdType> cell;
            std::size_t cellStart = from;
            for (std::size_t input = begin; input < end; ++input) {
                cell.clear();
                const auto cellEnd = static_cast<std::size_t>(offsets[input + 1]);
                for (std::size_t c = cellStart; c < cellEnd; ++c) {
                    const auto point = static_cast<std::uint32_t>(connectivity[c]);
                    const std::uint32_t pointClass = slots[point].pointClass;
                    vtkIdType cleaned;
                    if (pointClass == kFresh) {
                        const std::size_t id = marks.Rank(c);
                        firstUse_[id] = point;
                        cleaned = static_cast<vtkIdType>(id);
                    } else {
                        cleaned = slots[pointClass].first.load(std::memory_order_relaxed);
                    }
                    if (cell.empty() || cell.back() != cleaned) cell.push_back(cleaned);
                }
                cellStart = cellEnd;
                auto count = static_cast<vtkIdType>(cell.size());
                if (count > 2 && cell[0] == cell[count - 1]) --count;
                if (count >= 3) {
                    std::copy(cell.begin(), cell.begin() + count, idsOut + mine.ids);
                    mine.ids += static_cast<std::size_t>(count);
                    offsetsOut[mine.cells++] = static_cast<vtkIdType>(from + mine.ids);
                } else if (count == 2) {
                    mine.lines.insert(mine.lines.end(), cell.begin(), cell.begin() + 2);
                } else if (count == 1) {
                    mine.verts.push_back(cell[0]);
                }
            }
        });
        Gather(parts, offsetsBase, idsBase);
        return true;
    }

    template <typename Value>
    vtkSmartPointer<vtkPolyData> Output(vtkPolyData* input, const Value* xyz, int pointType) {
        auto output = vtkSmartPointer<vtkPolyData>::New();
        SetCleanedPoints(output, input, xyz, firstUse_, pointType);
        if (verts_.made) output->SetVerts(verts_.TakeArray());
        if (lines_.made) output->SetLines(lines_.TakeArray());
        output->SetPolys(over_ != nullptr ? vtkSmartPointer<vtkCellArray>(over_) : polys_.TakeArray());
        return output;
    }

private:
    // What one part kept: its polygons in place, the cells demoted from them
    // (few) on the side.
    struct PartCells {
        std::size_t inputCells = 0, inputIds = 0;  // where the part's input starts
        std::size_t cells = 0, ids = 0;            // the polygons it kept
        std::vector<vtkIdType> lines, verts;       // two ids a line, one a vertex
    };

    // Moves the parts' polygons together in part order and files the
    // demoted cells after them.
    void Gather(const std::vector<PartCells>& parts, vtkIdType* offsets, vtkIdType* connectivity) {
        std::size_t cells = 0, ids = 0;
        for (const PartCells& part : parts) {
            // Left where it was written, unless a part before it dropped cells.
            if (part.inputCells != cells || part.inputIds != ids) {
                // (Not for a part that kept nothing: the arrays may be empty, their data null.)
                if (part.ids > 0)
                    std::memmove(connectivity + ids, connectivity + part.inputIds, part.ids * sizeof(vtkIdType));
                const auto shift = static_cast<vtkIdType>(part.inputIds - ids);
                for (std::size_t k = 0; k < part.cells; ++k)
                    offsets[cells + 1 + k] = offsets[part.inputCells + 1 + k] - shift;
            }
            cells += part.cells;
            ids += part.ids;
        }
        offsets[0] = 0;
        if (over_ != nullptr) {
            vtkDataArray* overOffsets = over_->GetOffsetsArray();
            vtkDataArray* overIds = over_->GetConnectivityArray();
            overOffsets->SetNumberOfTuples(static_cast<vtkIdType>(cells + 1));
            overIds->SetNumberOfTuples(static_cast<vtkIdType>(ids));
            over_->Squeeze();
            over_->Modified();
        } else {
            polys_.offsets.Resize(cells + 1);
            polys_.connectivity.Resize(ids);
        }
        polys_.made = true;
        for (const PartCells& part : parts) {
            for (std::size_t k = 0; k < part.lines.size(); k += 2) lines_.Add(part.lines.data() + k, 2, 0);
            for (const vtkIdType vertex : part.verts) verts_.Add(&vertex, 1, 0);
        }
    }

    struct PointSlot {
        std::uint32_t pointClass;
        std::atomic<std::uint32_t> first;
    };

    platform::UnfilledArray<std::uint32_t> classes_;
    vtkCellArray* over_;
    platform::UnfilledArray<std::uint32_t> firstUse_;
    CellsOut verts_, lines_, polys_;
};

template <typename Value>
class Cleaner {
public:
    Cleaner(const Value* xyz, vtkIdType pointCount, bool merge, ReadPoints points, bool withInputCells)
        : xyz_(xyz), pointCount_(pointCount) {
        for (CellsOut& cells : cells_) cells.withInputCells = withInputCells;
        firstUse_.reserve(static_cast<std::size_t>(pointCount));  // all of them in a mesh without unused points
        state_ = PointClasses(xyz, static_cast<std::size_t>(pointCount), merge, points);
    }

    // Walks one input cell array; false on an id outside the point set.
    template <typename Id>
    bool Walk(Kind kind, const Id* offsets, const Id* connectivity, vtkIdType cellCount) {
        if (cellCount <= 0) return true;
        cells_[kind].made = true;
        cells_[kind].Reserve(cellCount, static_cast<vtkIdType>(offsets[cellCount]));
        const Id* end = connectivity + offsets[cellCount];
        for (vtkIdType cell = 0; cell < cellCount; ++cell, ++inputCell_) {
            const Id* ids = connectivity + offsets[cell];
            const vtkIdType size = static_cast<vtkIdType>(offsets[cell + 1] - offsets[cell]);
            scratch_.clear();
            for (vtkIdType i = 0; i < size; ++i) {
                // The states of points some corners ahead, read at random.
                constexpr std::ptrdiff_t kAhead = 24;
                if (end - (ids + i) > kAhead) Prefetch(ids[i + kAhead]);
                const auto point = static_cast<vtkIdType>(ids[i]);
                if (point < 0 || point >= pointCount_) return false;
                const auto id = static_cast<vtkIdType>(CleanedId(point));
                // Vertex cells keep repeated ids; the others drop consecutive repeats.
                if (kind == kVerts || scratch_.empty() || scratch_.back() != id) scratch_.push_back(id);
            }
            Keep(kind);
        }
        return true;
    }

    // The cleaned mesh; the cells move into it, so this is called once.
    vtkSmartPointer<vtkPolyData> Output(vtkPolyData* input, int pointType) {
        auto output = vtkSmartPointer<vtkPolyData>::New();
        SetCleanedPoints(output, input, xyz_, firstUse_, pointType);
        vtkCellData* inCells = input->GetCellData();
        if (inCells->GetNumberOfArrays() > 0) {
            vtkCellData* outCells = output->GetCellData();
            outCells->CopyAllOn(vtkDataSetAttributes::COPYTUPLE);
            outCells->CopyAllocate(inCells);
            vtkIdType outputCell = 0;
            for (const CellsOut& kind : cells_) {
                for (const vtkIdType inputCell : kind.inputCells) outCells->CopyData(inCells, inputCell, outputCell++);
            }
        }

        if (cells_[kVerts].made) output->SetVerts(cells_[kVerts].TakeArray());
        if (cells_[kLines].made) output->SetLines(cells_[kLines].TakeArray());
        if (cells_[kPolys].made) output->SetPolys(cells_[kPolys].TakeArray());
        if (cells_[kStrips].made) output->SetStrips(cells_[kStrips].TakeArray());
        return output;
    }

private:
    // The cleaned id of a use of `point`: its class's, given at the class's
    // first use. After that a use costs one look-up in state_.
    std::uint32_t CleanedId(vtkIdType point) {
        std::uint32_t& mine = state_[point];
        if (mine & kAssigned) return mine & ~kAssigned;
        if (mine == kFresh) return NewPoint(point);
        std::uint32_t& first = state_[mine];
        if (!(first & kAssigned)) first = NewPoint(point) | kAssigned;
        mine = first;
        return mine & ~kAssigned;
    }

    template <typename Id>
    void Prefetch(Id point) const {
#if defined(__GNUC__)
        if (point >= 0 && point < pointCount_) __builtin_prefetch(state_.data() + point);
#else
        (void)point;
#endif
    }

    std::uint32_t NewPoint(vtkIdType point) {
        firstUse_.push_back(static_cast<std::uint32_t>(point));
        return static_cast<std::uint32_t>(firstUse_.size() - 1);
    }

    // Files the cell in scratch_ where the filter puts it: a polygon's or a
    // strip's closing repeat of its first corner goes (without consecutive
    // repeats, that needs three ids), and a cell that keeps too few corners
    // becomes one of a smaller kind.
    void Keep(Kind kind) {
        auto count = static_cast<vtkIdType>(scratch_.size());
        const vtkIdType* ids = scratch_.data();
        if ((kind == kPolys || kind == kStrips) && count > 2 && ids[0] == ids[count - 1]) --count;
        if (kind == kVerts) {
            if (count > 0) cells_[kVerts].Add(ids, count, inputCell_);
            return;
        }
        const vtkIdType fullSize = kind == kLines ? 2 : kind == kPolys ? 3 : 4;
        if (count >= fullSize) {
            cells_[kind].Add(ids, count, inputCell_);
        } else if (count == 3) {
            cells_[kPolys].Add(ids, count, inputCell_);
        } else if (count == 2) {
            cells_[kLines].Add(ids, count, inputCell_);
        } else if (count == 1) {
            cells_[kVerts].Add(ids, count, inputCell_);
        }
    }

    const Value* xyz_;
    vtkIdType pointCount_;
    platform::UnfilledArray<std::uint32_t> state_;
    std::vector<std::uint32_t> firstUse_;  // per cleaned point, the input point of its first use
    CellsOut cells_[kKinds];
    vtkIdType inputCell_ = 0;  // the input cell id, counted over all kinds
    std::vector<vtkIdType> scratch_;
};

// Whether the polygon cleaning covers the mesh and splits: polygons and no
// other cells, nor cell data to carry along, enough for three threads at
// least. The walk in order does in one pass at random what the split
// cleaning does in two (at twice the time on shuffled faces), so two
// threads would only break even, or lose on shuffled faces.
bool CleansAsPolygons(vtkPolyData* input) {
    const auto polygons = static_cast<std::size_t>(input->GetPolys()->GetNumberOfCells());
    return parallel::PartCount(polygons, kCellsPerPart) > 2 && input->GetVerts()->GetNumberOfCells() == 0 &&
           input->GetLines()->GetNumberOfCells() == 0 && input->GetStrips()->GetNumberOfCells() == 0 &&
           input->GetCellData()->GetNumberOfArrays() == 0;
}

template <typename Value>
vtkSmartPointer<vtkPolyData> CleanPoints(vtkPolyData* input, const Value* xyz, int pointType, ReadPoints points,
                                         vtkCellArray* over) {
    // The filter's tolerance is 0 times the data's length; NaN (from an
    // infinite length) makes the locator merge nothing.
    const bool merge = !std::isnan(0.0 * input->GetLength());
    if (CleansAsPolygons(input)) {
        PolygonCleaner cleaner(PointClasses(xyz, static_cast<std::size_t>(input->GetNumberOfPoints()), merge, points),
                               over);
        bool inRange = true;
        input->GetPolys()->Visit([&](auto& state) {
            inRange = cleaner.Walk(state.GetOffsets()->GetPointer(0), state.GetConnectivity()->GetPointer(0),
                                   static_cast<std::size_t>(state.GetNumberOfCells()));
        });
        if (!inRange) return vtkSmartPointer<vtkPolyData>::New();
        return cleaner.Output(input, xyz, pointType);
    }
    Cleaner<Value> cleaner(xyz, input->GetNumberOfPoints(), merge, points,
                           input->GetCellData()->GetNumberOfArrays() > 0);
    vtkCellArray* const arrays[kKinds] = {input->GetVerts(), input->GetLines(), input->GetPolys(),
                                          input->GetStrips()};
    for (int kind = 0; kind < kKinds; ++kind) {
        bool inRange = true;
        arrays[kind]->Visit([&](auto& state) {
            inRange = cleaner.Walk(static_cast<Kind>(kind), state.GetOffsets()->GetPointer(0),
                                   state.GetConnectivity()->GetPointer(0), state.GetNumberOfCells());
        });
        if (!inRange) return vtkSmartPointer<vtkPolyData>::New();
    }
    return cleaner.Output(input, pointType);
}

bool Covered(vtkPolyData* read) {
    if (vtkIdTypeArray::SafeDownCast(read->GetPointData()->GetGlobalIds()) != nullptr) return false;
    if (read->GetNumberOfPoints() > kMaxCount) return false;
    vtkIdType corners = 0;
    for (vtkCellArray* cells : {read->GetVerts(), read->GetLines(), read->GetPolys(), read->GetStrips()})
        corners += cells->GetNumberOfConnectivityIds();
    return corners <= kMaxCount;
}

}  // namespace

vtkSmartPointer<vtkCleanPolyData> CleanMeshWithVtk(vtkPolyData* read) {
    auto cleaner = vtkSmartPointer<vtkCleanPolyData>::New();
    // Merges exactly the points that its default vtkMergePoints merges, in
    // time that does not depend on where the points lie.
    cleaner->SetLocator(vtkSmartPointer<vtkExactMergePoints>::New());
    cleaner->SetInputData(read);
    cleaner->Update();
    return cleaner;
}

namespace {

vtkSmartPointer<vtkPolyData> Clean(vtkPolyData* read, ReadPoints readPoints, vtkCellArray* over) {
    vtkPoints* points = read->GetPoints();
    // The filter leaves its output empty for a mesh without points.
    if (points == nullptr || read->GetNumberOfPoints() < 1) return vtkSmartPointer<vtkPolyData>::New();
    if (Covered(read)) {
        if (auto* floats = vtkFloatArray::FastDownCast(points->GetData()))
            return CleanPoints(read, floats->GetPointer(0), VTK_FLOAT, readPoints, over);
        if (auto* doubles = vtkDoubleArray::FastDownCast(points->GetData()))
            return CleanPoints(read, doubles->GetPointer(0), VTK_DOUBLE, readPoints, over);
    }
    vtkSmartPointer<vtkPolyData> cleaned = CleanMeshWithVtk(read)->GetOutput();
    return cleaned;
}

// The read mesh's polygons when only the mesh holds them, and only them
// their arrays, stored as ids: then nothing sees them change.
vtkCellArray* PolygonsOnlyItHolds(vtkPolyData* read) {
    if (read == nullptr || read->GetReferenceCount() != 1) return nullptr;
    vtkCellArray* polys = read->GetPolys();
    if (polys == nullptr || polys->GetReferenceCount() != 1 || !polys->IsStorage64Bit()) return nullptr;
    if (polys->GetOffsetsArray()->GetReferenceCount() != 1 || polys->GetConnectivityArray()->GetReferenceCount() != 1)
        return nullptr;
    return polys;
}

}  // namespace

vtkSmartPointer<vtkPolyData> CleanMesh(vtkPolyData* read, ReadPoints readPoints) {
    return Clean(read, readPoints, nullptr);
}

vtkSmartPointer<vtkPolyData> CleanMeshInPlace(vtkSmartPointer<vtkPolyData> read, ReadPoints readPoints) {
    return Clean(read, readPoints, PolygonsOnlyItHolds(read));
}

}  // namespace meshmark
