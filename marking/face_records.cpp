/*
 * Sends each operation on face records to the OBJ, PLY or STL code that fits the format. A scan
 * comes first: its RecordFile holds the offsets and layout that the corner readers and the
 * rotation then apply to the same bytes. Corners come back as vertex indices for OBJ and PLY but
 * as coordinates for STL, so a caller has to choose the reader by format.
 */
#include "marking/face_records.h"

#include "marking/obj_records.h"
#include "marking/ply_records.h"
#include "marking/stl_records.h"

namespace meshmark {

const char* RecordFormatName(RecordFormat format) {
    switch (format) {
        case RecordFormat::Obj: return "OBJ";
        case RecordFormat::PlyAscii: return "PLY ASCII";
        case RecordFormat::PlyBinaryLittle: return "PLY binary little-endian";
        case RecordFormat::PlyBinaryBig: return "PLY binary big-endian";
        case RecordFormat::StlBinary: return "STL binary";
        case RecordFormat::StlAscii: return "STL ASCII";
    }
    return "";
}

RecordFile ScanFaceRecords(RecordFormat format, const std::string& bytes) {
    switch (format) {
        case RecordFormat::Obj: return ScanObjRecords(bytes);
        case RecordFormat::PlyAscii:
        case RecordFormat::PlyBinaryLittle:
        // The three PLY forms share one scanner, which is given only the bytes and not `format`.
        case RecordFormat::PlyBinaryBig: return ScanPlyRecords(bytes);
        case RecordFormat::StlBinary: return ScanStlBinaryRecords(bytes);
        case RecordFormat::StlAscii: return ScanStlAsciiRecords(bytes);
    }
    return {};
}

// Takes the record's number, not the record itself, because `objPointsBefore` runs parallel to
// `faces`.
void RecordCornerIndices(const RecordFile& file, const std::string& bytes, std::size_t record,
                         std::vector<std::int64_t>& indices) {
    if (file.format == RecordFormat::Obj) {
        // OBJ's negative indices count back from the points above the face: with 8 above it, -1
        // means 0-based vertex 7.
        ObjCornerIndices(bytes, file.faces[record], file.objPointsBefore[record], indices);
    } else {
        // Every format but OBJ lands here, so an STL file must go to RecordCornerCoordinates
        // instead.
        PlyCornerIndices(file, bytes, file.faces[record], indices);
    }
}

void RecordCornerCoordinates(const RecordFile& file, const std::string& bytes, const FaceRecord& record,
                             std::vector<std::array<float, 3>>& coordinates) {
    StlCornerCoordinates(file, bytes, record, coordinates);
}

// Edits `bytes` in place. `shift` counts the corners as the record lists them, which need not be
// the order in the mesh.
void RotateRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift) {
    switch (file.format) {
        case RecordFormat::Obj: RotateObjRecord(bytes, record, shift); return;
        case RecordFormat::PlyAscii:
        case RecordFormat::PlyBinaryLittle:
        case RecordFormat::PlyBinaryBig: RotatePlyRecord(file, bytes, record, shift); return;
        case RecordFormat::StlBinary:
        case RecordFormat::StlAscii: RotateStlRecord(file, bytes, record, shift); return;
    }
}

}  // namespace meshmark
