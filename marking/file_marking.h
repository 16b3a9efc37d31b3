// Marking a model file in its own format: the planned rotations go back to
// the file's own face records, and every other byte is copied through.
#pragma once

#include <functional>
#include <string>

#include "marking/face_records.h"
#include "marking/polygon_records.h"
#include "marking/watermark_mesh.h"

class vtkPolyData;

namespace meshmark {

// The record format of the file at `utf8Path` holding `bytes`, as the reader
// its name chooses will take it; false for a name extraction does not read.
bool RecordFormatOf(const std::string& utf8Path, const std::string& bytes, RecordFormat& format);

struct FileMarking {
    RecordFormat format = RecordFormat::Obj;
    EmbedResult plan;
    std::size_t records = 0;         // face records of the file
    std::size_t rotatedRecords = 0;
    std::string problem;             // why the file cannot be marked in place of its records
};

// A file's face records traced back from the polygons of its cleaned mesh,
// once for every copy marked from it: a rotation keeps every record's offset
// and length, so each copy starts again from the file's own bytes.
struct PreparedRecords {
    RecordFormat format = RecordFormat::Obj;
    RecordFile file;
    RecordMap map;
    std::string problem;  // why the file cannot be marked in place of its records
};

// `read`: what the reader made of `bytes`; `cleaned`: its cleaning.
PreparedRecords PrepareFileRecords(const std::string& utf8Path, const std::string& bytes, vtkPolyData* read,
                                   vtkPolyData* cleaned);

// Plans the mark on `cleaned` and rotates the records of `bytes`, a copy of
// the bytes `records` were prepared from; `bytes` is changed only when the
// plan is ok.
FileMarking MarkPreparedRecords(const PreparedRecords& records, std::string& bytes, vtkPolyData* cleaned,
                                MarkRequest request);

// Plans the mark on `cleaned` (the cleaning of `read`, which the reader made
// of `bytes`) and rotates the records of `bytes` accordingly; `bytes` is
// changed only when the result has no problem and its plan is ok.
// `readDone` is called once `read` is no longer needed, so that its memory
// can go before the planning takes its own.
FileMarking MarkFileRecords(const std::string& utf8Path, std::string& bytes, vtkPolyData* read,
                            vtkPolyData* cleaned, MarkRequest request, const std::function<void()>& readDone);

}  // namespace meshmark
