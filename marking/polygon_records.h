// The exact map from the polygons of the cleaned mesh back to the face
// records of the file they were read from, and which rotations of a record
// cleaning turns into rotations of its polygon.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "marking/face_records.h"

class vtkPolyData;

namespace meshmark {

struct PolygonRecord {
    std::uint32_t record = 0;  // index into RecordFile::faces
    // For each rotation s of the cleaned triangle (its corner s first), the
    // rotation of the record that cleaning turns into it; -1 where none does.
    // Polygons of more corners, and records that cannot move, have only s = 0.
    std::array<std::int8_t, 3> recordShift{{0, -1, -1}};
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
