#include "model/clean_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include "model/float_through_double.h"
#include "model/growing_array.h"
#include "vtkExt/exact_point_table.h"
#include "vtkExt/vtkExactMergePoints.h"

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

template <typename Value>
class Cleaner {
public:
    Cleaner(const Value* xyz, vtkIdType pointCount, bool merge, ReadPoints points, bool withInputCells)
        : xyz_(xyz), pointCount_(pointCount), state_(static_cast<std::size_t>(pointCount), kFresh) {
        for (CellsOut& cells : cells_) cells.withInputCells = withInputCells;
        firstUse_.reserve(state_.size());  // all of them in a mesh without unused points
        if (merge) Classify(points);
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
        auto points = vtkSmartPointer<vtkPoints>::New();
        points->SetDataType(pointType);
        points->SetNumberOfPoints(static_cast<vtkIdType>(firstUse_.size()));
        Value* out = static_cast<Value*>(points->GetData()->GetVoidPointer(0));
        for (std::size_t id = 0; id < firstUse_.size(); ++id) {
            const Value* p = xyz_ + 3 * static_cast<std::size_t>(firstUse_[id]);
            // As the filter stores a point, through a double.
            for (int axis = 0; axis < 3; ++axis) out[3 * id + axis] = FloatThroughDouble(p[axis]);
        }
        output->SetPoints(points);

        vtkPointData* inPoints = input->GetPointData();
        if (inPoints->GetNumberOfArrays() > 0) {
            vtkPointData* outPoints = output->GetPointData();
            outPoints->CopyAllocate(inPoints, static_cast<vtkIdType>(firstUse_.size()));
            for (std::size_t id = 0; id < firstUse_.size(); ++id)
                outPoints->CopyData(inPoints, firstUse_[id], static_cast<vtkIdType>(id));
        }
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
    // Each point's class, the first point equal to it; NaN points stay fresh.
    // Points known to be distinct are each the first of their own.
    void Classify(ReadPoints points) {
        if (points == ReadPoints::Distinct) {
            for (std::size_t i = 0; i < state_.size(); ++i) {
                const Value* p = xyz_ + 3 * i;
                const bool nan = std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
                state_[i] = nan ? kFresh : static_cast<std::uint32_t>(i);
            }
            return;
        }
        state_ = FirstEqualPoints(xyz_, state_.size());
        for (std::uint32_t& state : state_) {
            if (state == kEqualsNothing) state = kFresh;
        }
    }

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
        firstUse_.push_back(point);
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
    std::vector<std::uint32_t> state_;
    std::vector<vtkIdType> firstUse_;  // per cleaned point, the input point of its first use
    CellsOut cells_[kKinds];
    vtkIdType inputCell_ = 0;  // the input cell id, counted over all kinds
    std::vector<vtkIdType> scratch_;
};

template <typename Value>
vtkSmartPointer<vtkPolyData> CleanPoints(vtkPolyData* input, const Value* xyz, int pointType, ReadPoints points) {
    // The filter's tolerance is 0 times the data's length; NaN (from an
    // infinite length) makes the locator merge nothing.
    const bool merge = !std::isnan(0.0 * input->GetLength());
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

vtkSmartPointer<vtkPolyData> CleanMesh(vtkPolyData* read, ReadPoints readPoints) {
    vtkPoints* points = read->GetPoints();
    // The filter leaves its output empty for a mesh without points.
    if (points == nullptr || read->GetNumberOfPoints() < 1) return vtkSmartPointer<vtkPolyData>::New();
    if (Covered(read)) {
        if (auto* floats = vtkFloatArray::FastDownCast(points->GetData()))
            return CleanPoints(read, floats->GetPointer(0), VTK_FLOAT, readPoints);
        if (auto* doubles = vtkDoubleArray::FastDownCast(points->GetData()))
            return CleanPoints(read, doubles->GetPointer(0), VTK_DOUBLE, readPoints);
    }
    vtkSmartPointer<vtkPolyData> cleaned = CleanMeshWithVtk(read)->GetOutput();
    return cleaned;
}

}  // namespace meshmark
