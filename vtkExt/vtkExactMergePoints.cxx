/*
 * A VTK point locator that merges points only when their stored coordinates are equal, through a
 * hash table. InitPointInsertion must come first: it picks the float or the double table by the
 * type of the points' data, and the insertions then use Points unchecked. Each inserted point is
 * stored, then filed in that table by Remember, where IsInsertedPoint looks it up. The
 * closest-point and radius searches ignore the tables and walk through all the points.
 */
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

// A point's coordinates as its points object stores them.
void StoredFloats(vtkFloatArray* data, vtkIdType id, float out[3]) {
    const float* v = data->GetPointer(3 * id);
    std::copy(v, v + 3, out);
}

}  // namespace

void vtkExactMergePoints::PrintSelf(ostream& os, vtkIndent indent) {
    this->Superclass::PrintSelf(os, indent);
    os << indent << "Inserted Points: " << this->InsertionPointId << "\n";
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
    // Null for data that is not a float array; that null is what later sends filing and look-ups
    // to DoubleTable.
    this->FloatData = vtkFloatArray::SafeDownCast(newPts->GetData());
    this->InsertionPointId = 0;
    this->Inserting = true;
    const auto expected = static_cast<std::size_t>(std::max<vtkIdType>(estSize, 0));
    // Both tables are emptied, so no id of an earlier run can be found; the one not in use shrinks
    // to its minimum size.
    this->FloatTable.Reset(this->FloatData != nullptr ? expected : 0);
    this->DoubleTable.Reset(this->FloatData != nullptr ? 0 : expected);
    return 1;
}

// Files the point stored under `id` by its stored coordinates, which a later
// query must equal to find it.
void vtkExactMergePoints::Remember(vtkIdType id) {
    // FindOrFile keeps the id already filed for an equal point, so a duplicate stored through
    // InsertPoint is found under the first id.
    if (this->FloatData != nullptr) {
        float p[3];
        StoredFloats(this->FloatData, id, p);
        this->FloatTable.FindOrFile(p, this->FloatTable.Hash(p), id);
    } else {
        double p[3];
        this->Points->GetPoint(id, p);
        this->DoubleTable.FindOrFile(p, this->DoubleTable.Hash(p), id);
    }
}

vtkIdType vtkExactMergePoints::IsInsertedPoint(const double x[3]) {
    // vtkCleanPolyData sets a tolerance of 0 times the data's extent: NaN for
    // an infinite extent, where it would pick a vtkPointLocator, which then
    // merges nothing.
    if (!this->Inserting || std::isnan(this->Tolerance)) return -1;
    if (this->FloatData != nullptr) {
        // Rounded to float as the stored coordinates were: 0.1 in double would otherwise not equal
        // the 0.1f kept for it.
        const float key[3] = {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])};
        return this->FloatTable.Find(key);
    }
    return this->DoubleTable.Find(x);
}

vtkIdType vtkExactMergePoints::IsInsertedPoint(double x, double y, double z) {
    const double point[3] = {x, y, z};
    return this->IsInsertedPoint(point);
}

// Inserting (1,2,3), (4,5,6) and (1,2,3) right after InitPointInsertion gives the ids 0, 1, 0 and
// returns 1, 1, 0. A point with a NaN coordinate counts as new each time.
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
    // Stored first, because Remember reads the coordinates back from Points.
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
        // The limit shrinks to the best distance so far, and the later of two equally near points
        // wins: squared distances 4, 1, 1 within radius 3 take dist2 from 9 to 4 to 1 and return
        // id 2. With no hit the result is -1 and dist2 stays radius squared.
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
    // A negative N yields an empty list, and one above the point count yields all the points. The
    // pairs compare by distance, then id, so ties go to the lower id.
    const std::size_t n = std::min(byDistance.size(), static_cast<std::size_t>(std::max(N, 0)));
    std::partial_sort(byDistance.begin(), byDistance.begin() + n, byDistance.end());
    result->Reset();
    for (std::size_t i = 0; i < n; ++i) result->InsertNextId(byDistance[i].second);
}

void vtkExactMergePoints::FindPointsWithinRadius(double R, const double x[3], vtkIdList* result) {
    result->Reset();
    for (vtkIdType id = 0; this->Points != nullptr && id < this->Points->GetNumberOfPoints(); ++id) {
        // Hits are listed by id, not by distance.
        if (this->Distance2(id, x) <= R * R) result->InsertNextId(id);
    }
}

void vtkExactMergePoints::Initialize() {
    this->Points = nullptr;
    this->FloatData = nullptr;
    this->FreeSearchStructure();
}

// Points stays set, so the searches by distance still work afterwards, while IsInsertedPoint
// answers -1 until the next InitPointInsertion.
void vtkExactMergePoints::FreeSearchStructure() {
    this->Inserting = false;
    this->FloatTable.Reset(0);
    this->DoubleTable.Reset(0);
}
