// The OBJ part of face_records.h.
#pragma once

#include "marking/face_records.h"

namespace meshmark {

RecordFile ScanObjRecords(const std::string& bytes);
void ObjCornerIndices(const std::string& bytes, const FaceRecord& record, std::uint32_t pointsBefore,
                      std::vector<std::int64_t>& indices);
// Edits `bytes` in place, while the record is const: a rotation cannot update the offset and size
// it holds.
void RotateObjRecord(std::string& bytes, const FaceRecord& record, int shift);

}  // namespace meshmark
