#include "vtkExt/vtkExactMergePoints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkObjectFactory.h>

vtkStandardNewMacro(vtkExactMergePoints);

namespace {

constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // so ids up to 2^32 - 2 fit
constexpr std::size_t kMinimumSlots = 1024;

std::uint64_t Bits(double value) {
    value += 0.0;  // -0 and +0 compare equal, so they must hash alike
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// splitmix64's finaliser: coordinates differ mostly in their low mantissa bits.
std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

std::size_t SlotsFor(vtkIdType points) {
    std::size_t slots = kMinimumSlots;
    while (slots / 2 < static_cast<std::size_t>(std::max<vtkIdType>(points, 0))) slots *= 2;
    return slots;
}

}  // namespace

void vtkExactMergePoints::PrintSelf(ostream& os, vtkIndent indent) {
    this->Superclass::PrintSelf(os, indent);
    os << indent << "Inserted Points: " << this->Used << "\n";
}

int vtkExactMergePoints::InitPointInsertion(vtkPoints* newPts, const double bounds[6]) {
    // The caller has usually allocated the points it expects.
    const vtkIdType expected = newPts != nullptr ? newPts->GetData()->GetSize() / 3 : 0;
    return this->InitPointInsertion(newPts, bounds, expected);
}

int vtkExactMergePoints::InitPointInsertion(vtkPoints* newPts, const double*, vtkIdType estSize) {
    if (newPts == nullptr) {
        vtkErrorMacro(<< "Must define points for point insertion");
        return 0;
    }
    this->Points = newPts;
    this->FloatPoints = vtkFloatArray::SafeDownCast(newPts->GetData()) != nullptr;
    this->InsertionPointId = 0;
    this->Table.assign(SlotsFor(estSize), kEmpty);
    this->Used = 0;
    return 1;
}

void vtkExactMergePoints::Key(const double x[3], double key[3]) const {
    if (this->FloatPoints) {
        for (int i = 0; i < 3; ++i) key[i] = static_cast<double>(static_cast<float>(x[i]));
    } else {
        for (int i = 0; i < 3; ++i) key[i] = x[i];
    }
}

bool vtkExactMergePoints::Matches(vtkIdType id, const double key[3]) const {
    double stored[3];
    this->Points->GetPoint(id, stored);
    return stored[0] == key[0] && stored[1] == key[1] && stored[2] == key[2];
}

std::size_t vtkExactMergePoints::Slot(const double key[3]) const {
    const std::uint64_t h = Mix(Bits(key[0]) ^ Mix(Bits(key[1]) ^ Mix(Bits(key[2]))));
    return static_cast<std::size_t>(h) & (this->Table.size() - 1);
}

// Files the point stored under `id` by its stored coordinates, which a later
// query must equal to find it.
void vtkExactMergePoints::Remember(vtkIdType id) {
    // Beyond 2^32 - 2 points (some 50 GB of them) later points no longer merge with these.
    if (id < 0 || id >= static_cast<vtkIdType>(kEmpty)) return;
    if (2 * (this->Used + 1) > this->Table.size()) this->Grow();
    double stored[3];
    this->Points->GetPoint(id, stored);
    std::size_t slot = this->Slot(stored);
    while (this->Table[slot] != kEmpty) slot = (slot + 1) & (this->Table.size() - 1);
    this->Table[slot] = static_cast<std::uint32_t>(id);
    ++this->Used;
}

void vtkExactMergePoints::Grow() {
    std::vector<std::uint32_t> old(std::max(kMinimumSlots, this->Table.size() * 2), kEmpty);
    std::swap(old, this->Table);
    this->Used = 0;
    for (const std::uint32_t id : old) {
        if (id != kEmpty) this->Remember(id);
    }
}

vtkIdType vtkExactMergePoints::IsInsertedPoint(const double x[3]) {
    // vtkCleanPolyData sets a tolerance of 0 times the data's extent: NaN for
    // an infinite extent, where it would pick a vtkPointLocator, which then
    // merges nothing.
    if (this->Points == nullptr || this->Table.empty() || std::isnan(this->Tolerance)) return -1;
    double key[3];
    this->Key(x, key);
    for (std::size_t slot = this->Slot(key); this->Table[slot] != kEmpty;
         slot = (slot + 1) & (this->Table.size() - 1)) {
        if (this->Matches(this->Table[slot], key)) return this->Table[slot];
    }
    return -1;
}

vtkIdType vtkExactMergePoints::IsInsertedPoint(double x, double y, double z) {
    const double point[3] = {x, y, z};
    return this->IsInsertedPoint(point);
}

int vtkExactMergePoints::InsertUniquePoint(const double x[3], vtkIdType& ptId) {
    const vtkIdType found = this->IsInsertedPoint(x);
    if (found >= 0) {
        ptId = found;
        return 0;
    }
    ptId = this->InsertNextPoint(x);
    return 1;
}

void vtkExactMergePoints::InsertPoint(vtkIdType ptId, const double x[3]) {
    this->Points->InsertPoint(ptId, x);
    this->Remember(ptId);
}

vtkIdType vtkExactMergePoints::InsertNextPoint(const double x[3]) {
    const vtkIdType id = this->InsertionPointId++;
    this->InsertPoint(id, x);
    return id;
}

double vtkExactMergePoints::Distance2(vtkIdType id, const double x[3]) const {
    double p[3];
    this->Points->GetPoint(id, p);
    return (p[0] - x[0]) * (p[0] - x[0]) + (p[1] - x[1]) * (p[1] - x[1]) + (p[2] - x[2]) * (p[2] - x[2]);
}

vtkIdType vtkExactMergePoints::FindClosestInsertedPoint(const double x[3]) {
    double dist2;
    return this->FindClosestPointWithinRadius(std::numeric_limits<double>::infinity(), x, dist2);
}

vtkIdType vtkExactMergePoints::FindClosestPoint(const double x[3]) {
    return this->FindClosestInsertedPoint(x);
}

vtkIdType vtkExactMergePoints::FindClosestPointWithinRadius(double radius, const double x[3],
                                                            double& dist2) {
    vtkIdType closest = -1;
    dist2 = radius * radius;
    for (vtkIdType id = 0; this->Points != nullptr && id < this->Points->GetNumberOfPoints(); ++id) {
        const double d2 = this->Distance2(id, x);
        if (d2 <= dist2) {
            closest = id;
            dist2 = d2;
        }
    }
    return closest;
}

void vtkExactMergePoints::FindClosestNPoints(int N, const double x[3], vtkIdList* result) {
    std::vector<std::pair<double, vtkIdType>> byDistance;
    for (vtkIdType id = 0; this->Points != nullptr && id < this->Points->GetNumberOfPoints(); ++id)
        byDistance.emplace_back(this->Distance2(id, x), id);
    const std::size_t n = std::min(byDistance.size(), static_cast<std::size_t>(std::max(N, 0)));
    std::partial_sort(byDistance.begin(), byDistance.begin() + n, byDistance.end());
    result->Reset();
    for (std::size_t i = 0; i < n; ++i) result->InsertNextId(byDistance[i].second);
}

void vtkExactMergePoints::FindPointsWithinRadius(double R, const double x[3], vtkIdList* result) {
    result->Reset();
    for (vtkIdType id = 0; this->Points != nullptr && id < this->Points->GetNumberOfPoints(); ++id) {
        if (this->Distance2(id, x) <= R * R) result->InsertNextId(id);
    }
}

void vtkExactMergePoints::Initialize() {
    this->Points = nullptr;
    this->FreeSearchStructure();
}

void vtkExactMergePoints::FreeSearchStructure() {
    std::vector<std::uint32_t>().swap(this->Table);
    this->Used = 0;
}
