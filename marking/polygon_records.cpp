#include "marking/polygon_records.h"

#include "marking/corner_order.h"
#include "marking/ply_records.h"
#include "vtkExt/exact_point_table.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace meshmark {
namespace {

// Records of more corners than this whose cleaning drops some are left as
// written: trying each of their rotations costs the square of their size, and
// a record's rotation must fit the four bits PolygonRecord keeps for it.
constexpr std::size_t kMaxRotatedCorners = 16;

using Ids = std::vector<vtkIdType>;

// What vtkCleanPolyData keeps of a polygon's merged corners: repeats in a row
// fall away, and so does a last corner equal to the first.
void CleanCorners(const Ids& merged, Ids& kept) {
    kept.clear();
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (i == 0 || merged[i] != kept.back()) kept.push_back(merged[i]);
    }
    if (kept.size() > 2 && kept.front() == kept.back()) kept.pop_back();
}

bool SamePoint(vtkPoints* points, vtkIdType a, vtkIdType b) {
    double p[3], q[3];
    points->GetPoint(a, p);
    points->GetPoint(b, q);
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

// Each read point's id in the cleaned mesh; -1 for a point no cell uses.
// vtkCleanPolyData numbers points as the cells first name them (vertices,
// lines, polygons, strips, corners in order), giving a point the id of an
// earlier one with the same coordinates: the same walk finds every id, and
// only repeated coordinates need a look-up, in the exact point table, whose
// cost crafted coordinates (NaNs, which never merge, included) cannot raise
// above O(log n): O(n log n) at worst over the cells.
bool MergedIds(vtkPolyData* read, vtkPolyData* cleaned, std::vector<vtkIdType>& merged) {
    vtkPoints* readPoints = read->GetPoints();
    vtkPoints* cleanPoints = cleaned->GetPoints();
    const vtkIdType cleanCount = cleaned->GetNumberOfPoints();
    merged.assign(static_cast<std::size_t>(read->GetNumberOfPoints()), -1);
    ExactPointTable<double> earlier;
    bool earlierFilled = false;
    vtkIdType next = 0;
    vtkCellArray* kinds[] = {read->GetVerts(), read->GetLines(), read->GetPolys(), read->GetStrips()};
    for (vtkCellArray* cells : kinds) {
        if (cells == nullptr) continue;
        auto cell = vtk::TakeSmartPointer(cells->NewIterator());
        for (cell->GoToFirstCell(); !cell->IsDoneWithTraversal(); cell->GoToNextCell()) {
            vtkIdType size;
            const vtkIdType* ids;
            cell->GetCurrentCell(size, ids);
            for (vtkIdType k = 0; k < size; ++k) {
                if (ids[k] < 0 || ids[k] >= read->GetNumberOfPoints()) return false;
                vtkIdType& id = merged[static_cast<std::size_t>(ids[k])];
                if (id >= 0) continue;
                std::array<double, 3> p, q{};
                readPoints->GetPoint(ids[k], p.data());
                if (next < cleanCount) cleanPoints->GetPoint(next, q.data());
                if (next < cleanCount && p == q) {
                    id = next++;
                    continue;
                }
                // Cleaned points are unique, so these coordinates were seen before.
                if (!earlierFilled) {
                    earlier.Reset(static_cast<std::size_t>(cleanCount));
                    for (vtkIdType c = 0; c < cleanCount; ++c) {
                        double filed[3];
                        cleanPoints->GetPoint(c, filed);
                        earlier.FindOrFile(filed, earlier.Hash(filed), c);
                    }
                    earlierFilled = true;
                }
                const std::int64_t found = earlier.Find(p.data());
                if (found < 0 || found >= next) return false;
                id = found;
            }
        }
    }
    return next == cleanCount;
}

// Is the read cell `ids` the record as the reader resolves it?
bool CellIsRecord(const RecordFile& file, const std::string& bytes, std::size_t recordIndex, vtkPoints* points,
                  vtkIdType pointCount, const vtkIdType* ids, vtkIdType size, std::vector<std::int64_t>& indices,
                  std::vector<std::array<float, 3>>& coordinates, bool textures) {
    const FaceRecord& record = file.faces[recordIndex];
    if (static_cast<std::uint64_t>(size) != record.corners) return false;
    if (file.format == RecordFormat::StlBinary || file.format == RecordFormat::StlAscii) {
        RecordCornerCoordinates(file, bytes, record, coordinates);
        for (vtkIdType k = 0; k < size; ++k) {
            double p[3];
            points->GetPoint(ids[k], p);
            const auto& c = coordinates[static_cast<std::size_t>(k)];
            if (p[0] != c[0] || p[1] != c[1] || p[2] != c[2]) return false;
        }
        return true;
    }
    if (file.format == RecordFormat::Obj && !record.rotatable) return true;  // no single piece to compare
    RecordCornerIndices(file, bytes, recordIndex, indices);
    if (indices.size() != static_cast<std::size_t>(size)) return false;
    for (vtkIdType k = 0; k < size; ++k) {
        const std::int64_t index = indices[static_cast<std::size_t>(k)];
        if (index == ids[k]) continue;
        if (file.format == RecordFormat::Obj || index < 0 || index >= pointCount) return false;
        // VTK's PLY reader gives a corner a copy of its point when the
        // corner's texture coordinates differ from the point's, and may give
        // it another point that had those texture coordinates first.
        if (!SamePoint(points, index, ids[k]) && !textures) return false;
    }
    return true;
}

// Which records the reader turned into its cells, in order: all of them,
// except STL facets whose corners merge (the STL reader leaves those out).
std::vector<std::uint32_t> RecordsOfCells(const RecordFile& file, const std::string& bytes) {
    std::vector<std::uint32_t> records;
    records.reserve(file.faces.size());
    std::vector<std::array<float, 3>> c;
    const bool stl = file.format == RecordFormat::StlBinary || file.format == RecordFormat::StlAscii;
    for (std::size_t r = 0; r < file.faces.size(); ++r) {
        if (stl) {
            RecordCornerCoordinates(file, bytes, file.faces[r], c);
            if (c[0] == c[1] || c[0] == c[2] || c[1] == c[2]) continue;
        }
        records.push_back(static_cast<std::uint32_t>(r));
    }
    return records;
}

}  // namespace

RecordMap MapPolygonsToRecords(vtkPolyData* read, vtkPolyData* cleaned, const RecordFile& file,
                               const std::string& bytes) {
    RecordMap map;
    auto fail = [&](const std::string& why) {
        map.polygons.clear();
        map.problem = why;
        return map;
    };
    if (!file.problem.empty()) return fail(file.problem);
    if (read->GetNumberOfVerts() + read->GetNumberOfLines() + read->GetNumberOfStrips() > 0 &&
        file.format != RecordFormat::Obj) {
        return fail("the reader made cells other than polygons");
    }
    const std::vector<std::uint32_t> records = RecordsOfCells(file, bytes);
    vtkCellArray* readPolys = read->GetPolys();
    if (static_cast<std::size_t>(readPolys->GetNumberOfCells()) != records.size()) {
        return fail("the reader made " + std::to_string(readPolys->GetNumberOfCells()) + " polygons of " +
                    std::to_string(records.size()) + " face records");
    }
    std::vector<vtkIdType> merged;
    if (!MergedIds(read, cleaned, merged)) {
        return fail("the points of the cleaned mesh are not those of the file (coordinates that are not numbers?)");
    }

    vtkPoints* points = read->GetPoints();
    const vtkIdType pointCount = read->GetNumberOfPoints();
    map.polygons.reserve(static_cast<std::size_t>(cleaned->GetNumberOfPolys()));
    auto readCells = vtk::TakeSmartPointer(readPolys->NewIterator());
    auto cleanCells = vtk::TakeSmartPointer(cleaned->GetPolys()->NewIterator());
    cleanCells->GoToFirstCell();
    std::vector<std::int64_t> indices;
    std::vector<std::array<float, 3>> coordinates;
    Ids corners, kept, rotated, keptRotated;
    std::size_t r = 0;
    const bool textures = file.format != RecordFormat::Obj && file.format != RecordFormat::StlAscii &&
                          file.format != RecordFormat::StlBinary && PlyHasCornerTextures(file);
    // One pass over the read cells beside the cleaned polygons; a record
    // whose cleaning drops corners is tried in at most kMaxRotatedCorners
    // rotations, each compared with at most kMaxRotations of the polygon's.
    for (readCells->GoToFirstCell(); !readCells->IsDoneWithTraversal(); readCells->GoToNextCell(), ++r) {
        vtkIdType size;
        const vtkIdType* ids;
        readCells->GetCurrentCell(size, ids);
        const FaceRecord& record = file.faces[records[r]];
        if (!CellIsRecord(file, bytes, records[r], points, pointCount, ids, size, indices, coordinates, textures)) {
            return fail("face record " + std::to_string(records[r] + 1) + " is not what the reader made of it");
        }
        corners.resize(static_cast<std::size_t>(size));
        for (vtkIdType k = 0; k < size; ++k) {
            if (ids[k] < 0 || ids[k] >= pointCount || merged[static_cast<std::size_t>(ids[k])] < 0) {
                return fail("face record " + std::to_string(records[r] + 1) + " names a point cleaning dropped");
            }
            corners[static_cast<std::size_t>(k)] = merged[static_cast<std::size_t>(ids[k])];
        }
        // Most polygons are triangles that cleaning keeps as they are.
        const bool plainTriangle =
            size == 3 && corners[0] != corners[1] && corners[0] != corners[2] && corners[1] != corners[2];
        if (plainTriangle) {
            kept = corners;
        } else {
            CleanCorners(corners, kept);
        }
        if (kept.size() < 3) continue;  // a line or a point now, not a polygon

        if (cleanCells->IsDoneWithTraversal()) return fail("cleaning made fewer polygons than predicted");
        vtkIdType cleanSize;
        const vtkIdType* cleanIds;
        cleanCells->GetCurrentCell(cleanSize, cleanIds);
        if (!std::equal(kept.begin(), kept.end(), cleanIds, cleanIds + cleanSize)) {
            return fail("cleaning made another polygon of face record " + std::to_string(records[r] + 1));
        }
        cleanCells->GoToNextCell();

        PolygonRecord polygon;
        polygon.record = records[r];
        const bool turns = record.rotatable && !(textures && PlyCloseCornerTextures(file, bytes, record));
        const std::size_t rotations = std::min<std::size_t>(kept.size(), kMaxRotations);
        if (turns && (plainTriangle || kept.size() == corners.size())) {
            // Cleaning dropped no corner: its record turned by s corners is
            // the polygon turned alike.
            for (int s = 1; s < static_cast<int>(rotations); ++s) polygon.SetRecordShift(s, s);
        } else if (turns && corners.size() <= kMaxRotatedCorners) {
            rotated.resize(corners.size());
            for (std::size_t shift = 1; shift < corners.size(); ++shift) {
                std::rotate_copy(corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(shift), corners.end(),
                                 rotated.begin());
                CleanCorners(rotated, keptRotated);
                if (keptRotated.size() != kept.size()) continue;
                for (std::size_t s = 1; s < rotations; ++s) {
                    bool same = true;
                    for (std::size_t k = 0; k < kept.size() && same; ++k) {
                        same = keptRotated[k] == kept[(s + k) % kept.size()];
                    }
                    if (same && polygon.RecordShift(static_cast<int>(s)) < 0) {
                        polygon.SetRecordShift(static_cast<int>(s), static_cast<int>(shift));
                    }
                }
            }
        }
        map.polygons.push_back(polygon);
    }
    if (!cleanCells->IsDoneWithTraversal()) return fail("cleaning made more polygons than predicted");
    return map;
}

int PolygonRecord::RecordShift(int s) const {
    const int shift = static_cast<int>(shifts >> (4 * s) & 0xFu);
    return s == 0 || shift != 0 ? shift : -1;
}

void PolygonRecord::SetRecordShift(int s, int shift) {
    shifts = (shifts & ~(0xFu << (4 * s))) | static_cast<std::uint32_t>(shift) << (4 * s);
}

std::vector<std::uint8_t> AllowedRotations(const RecordMap& map) {
    std::vector<std::uint8_t> allowed(map.polygons.size(), 0);
    for (std::size_t p = 0; p < map.polygons.size(); ++p) {
        for (int s = 0; s < kMaxRotations; ++s) {
            if (map.polygons[p].RecordShift(s) >= 0) allowed[p] |= static_cast<std::uint8_t>(1u << s);
        }
    }
    return allowed;
}

}  // namespace meshmark
