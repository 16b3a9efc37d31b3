// A point locator that merges exactly equal points, as vtkMergePoints does,
// through a hash table instead of a grid of buckets.
//
// vtkMergePoints sizes its grid by the bounds of the data, so a single point
// far away from the others (a crafted or corrupt file) puts every other point
// into one bucket, and each insertion then compares against all earlier ones:
// minutes for a few hundred thousand points. Here every insertion costs the
// same whatever the coordinates. The points and ids inserted are those
// vtkMergePoints gives, in the same order: a point merges with an earlier one
// when their coordinates compare equal, in single precision when the points
// are stored as floats (so -0 merges with +0, and a NaN never merges). The
// tolerance is ignored as vtkMergePoints ignores it, except that a NaN
// tolerance merges nothing, as vtkCleanPolyData's own choice of locator does
// for data of infinite extent.
//
// It is meant for point insertion; the nearest-point queries of the locator
// interface are answered by a linear scan over the inserted points.
#pragma once

#include <cstdint>
#include <vector>

#include <vtkIncrementalPointLocator.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>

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

    // The coordinates a query is compared in, and hashed by.
    void Key(const double x[3], double key[3]) const;
    bool Matches(vtkIdType id, const double key[3]) const;
    std::size_t Slot(const double key[3]) const;
    void Remember(vtkIdType id);
    void Grow();
    double Distance2(vtkIdType id, const double x[3]) const;

    vtkSmartPointer<vtkPoints> Points;
    bool FloatPoints = false;
    vtkIdType InsertionPointId = 0;
    // Point ids, 32 bits to halve the table's memory; a size that is a power
    // of 2, at most half full.
    std::vector<std::uint32_t> Table;
    std::size_t Used = 0;
};
