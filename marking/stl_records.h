// The STL part of face_records.h: binary facets and ASCII facets.
#pragma once

#include "marking/face_records.h"

namespace meshmark {

RecordFile ScanStlBinaryRecords(const std::string& bytes);
RecordFile ScanStlAsciiRecords(const std::string& bytes);
void StlCornerCoordinates(const RecordFile& file, const std::string& bytes, const FaceRecord& record,
                          std::vector<std::array<float, 3>>& coordinates);
void RotateStlRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift);

}  // namespace meshmark
