// A point locator that merges exactly equal points, as vtkMergePoints does,
// through a hash table instead of a grid of buckets.
//
// vtkMergePoints sizes its grid by the bounds of the data, so a single point
// far away from the others (a crafted or corrupt file) puts every other point
// into one bucket, and each insertion then compares against all earlier ones:
// minutes for a few hundred thousand points. Here an insertion costs
// O(log n) at worst whatever the coordinates (see exact_point_table.h).
//
// A point merges with an earlier one when their coordinates compare equal in
// the precision of the points object: in single precision when it stores
// floats (so -0 merges with +0, and a NaN never merges). This gives the points
// and ids that vtkMergePoints gives, in the same order, whenever each inserted
// point holds coordinates of the points object's own precision, as with every
// point that cleaning or the STL reader inserts (read from float or double
// storage into points of that type). It does not hold for a double inserted
// into float points: here it merges with a stored point that it rounds to,
// while vtkMergePoints picks the bucket by the unrounded double and may look
// into another one. The tolerance is ignored as vtkMergePoints ignores it,
// except that a NaN tolerance merges nothing, as vtkCleanPolyData's own
// choice of locator does for data of infinite extent.
//
// It is meant for point insertion; the nearest-point queries of the locator
// interface are answered by a linear scan over the inserted points. A point
// is found by the coordinates it was inserted with, and one inserted again
// (InsertPoint, InsertNextPoint) is still found under its first id, as
// vtkMergePoints finds it.
#pragma once

#include <vtkFloatArray.h>
#include <vtkIncrementalPointLocator.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>

#include "vtkExt/exact_point_table.h"

class vtkExactMergePoints : public vtkIncrementalPointLocator {
public:
    static vtkExactMergePoints* New();
    vtkTypeMacro(vtkExactMergePoints, vtkIncrementalPointLocator);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    int InitPointInsertion(vtkPoints* newPts, const double bounds[6]) override;
    int InitPointInsertion(vtkPoints* newPts, const double bounds[6], vtkIdType estSize) override;
    int InsertUniquePoint(const double x[3], vtkIdType& ptId) override;
    vtkIdType IsInsertedPoint(double x, double y, double z) override;
    vtkIdType IsInsertedPoint(const double x[3]) override;
    void InsertPoint(vtkIdType ptId, const double x[3]) override;
    vtkIdType InsertNextPoint(const double x[3]) override;

    vtkIdType FindClosestInsertedPoint(const double x[3]) override;
    vtkIdType FindClosestPoint(const double x[3]) override;
    vtkIdType FindClosestPointWithinRadius(double radius, const double x[3], double& dist2) override;
    void FindClosestNPoints(int N, const double x[3], vtkIdList* result) override;
    void FindPointsWithinRadius(double R, const double x[3], vtkIdList* result) override;

    void Initialize() override;
    void FreeSearchStructure() override;
    // Insertion only: there is no structure to build over a data set's points.
    void BuildLocator() override {}
    void GenerateRepresentation(int, vtkPolyData*) override {}

protected:
    vtkExactMergePoints() = default;
    ~vtkExactMergePoints() override = default;

private:
    vtkExactMergePoints(const vtkExactMergePoints&) = delete;
    void operator=(const vtkExactMergePoints&) = delete;

    void Remember(vtkIdType id);
    double Distance2(vtkIdType id, const double x[3]) const;

    vtkSmartPointer<vtkPoints> Points;
    vtkFloatArray* FloatData = nullptr;  // the points' array when it holds floats
    vtkIdType InsertionPointId = 0;
    bool Inserting = false;
    // Float points are filed in single precision, all others as doubles.
    meshmark::ExactPointTable<float> FloatTable;
    meshmark::ExactPointTable<double> DoubleTable;
};
