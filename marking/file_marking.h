// Marking a model file in its own format: the planned rotations go back to
// the file's own face records, and every other byte is copied through.
#pragma once

#include <functional>
#include <string>

#include "marking/face_records.h"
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

// Plans the mark on `cleaned` (the cleaning of `read`, which the reader made
// of `bytes`) and rotates the records of `bytes` accordingly; `bytes` is
// changed only when the result has no problem and its plan is ok.
// `readDone` is called once `read` is no longer needed, so that its memory
// can go before the planning takes its own.
FileMarking MarkFileRecords(const std::string& utf8Path, std::string& bytes, vtkPolyData* read,
                            vtkPolyData* cleaned, MarkRequest request, const std::function<void()>& readDone);

}  // namespace meshmark
