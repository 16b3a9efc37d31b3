// The PLY part of face_records.h: ASCII and both binary byte orders.
#pragma once

#include "tools/embed/face_records.h"

namespace meshmark {

// The format named by the header, or none when `bytes` is no PLY header.
bool PlyRecordFormat(const std::string& bytes, RecordFormat& format);

RecordFile ScanPlyRecords(const std::string& bytes);
void PlyCornerIndices(const RecordFile& file, const std::string& bytes, const FaceRecord& record,
                      std::vector<std::int64_t>& indices);
void RotatePlyRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift);

}  // namespace meshmark
