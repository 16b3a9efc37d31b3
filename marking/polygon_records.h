// The exact map from the polygons of the cleaned mesh back to the face
// records of the file they were read from, and which rotations of a record
// cleaning turns into rotations of its polygon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "marking/face_records.h"

class vtkPolyData;

namespace meshmark {

// Eight bytes: a model has millions of them.
struct PolygonRecord {
    std::uint32_t record = 0;  // index into RecordFile::faces
    // For each rotation s of the cleaned polygon (its corner s first, s below
    // kMaxRotations), the rotation of the record that cleaning turns into it,
    // four bits each; 0 for s > 0 where none does (only rotation 0 of the
    // record keeps the polygon's first corner first). Records that cannot
    // move have only s = 0.
    std::uint32_t shifts = 0;

    // The record's rotation for the polygon's rotation s, or -1.
    int RecordShift(int s) const;
    void SetRecordShift(int s, int shift);
};

struct RecordMap {
    std::vector<PolygonRecord> polygons;  // one per polygon of the cleaned mesh, in order
    std::string problem;                  // why no exact map was found; polygons is then empty
};

// `read`: what the reader made of the file; `cleaned`: the cleaning of it.
// Every step is checked against those two meshes, so a record the reader or
// the cleaning takes otherwise than predicted gives a problem, not a wrong map.
RecordMap MapPolygonsToRecords(vtkPolyData* read, vtkPolyData* cleaned, const RecordFile& file,
                               const std::string& bytes);

// The bit mask of the cleaned rotations a map allows, per polygon.
std::vector<std::uint8_t> AllowedRotations(const RecordMap& map);

}  // namespace meshmark
