// The PLY part of face_records.h: ASCII and both binary byte orders.
#pragma once

#include "marking/face_records.h"

namespace meshmark {

// The format named by the header, or none when `bytes` is no PLY header.
bool PlyRecordFormat(const std::string& bytes, RecordFormat& format);

RecordFile ScanPlyRecords(const std::string& bytes);
void PlyCornerIndices(const RecordFile& file, const std::string& bytes, const FaceRecord& record,
                      std::vector<std::int64_t>& indices);
// Whether the face record has per-corner texture coordinates in VTK's reader's
// sense (a "texcoord" list of two values per corner) that are not all far
// apart. That reader substitutes points by their texture coordinates, corner
// by corner in list order; turning a face changes nothing it does only when
// no two of the face's texture coordinates can be taken for one another.
bool PlyCloseCornerTextures(const RecordFile& file, const std::string& bytes, const FaceRecord& record);
bool PlyHasCornerTextures(const RecordFile& file);

void RotatePlyRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift);

}  // namespace meshmark
