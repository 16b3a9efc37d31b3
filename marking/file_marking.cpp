#include "marking/file_marking.h"

#include <vtksys/SystemTools.hxx>

#include "model/model_type.h"
#include "marking/polygon_records.h"
#include "marking/ply_records.h"

namespace meshmark {

bool RecordFormatOf(const std::string& utf8Path, const std::string& bytes, RecordFormat& format) {
    switch (ModelTypeOfPath(utf8Path)) {
        case ModelType::Obj: format = RecordFormat::Obj; return true;
        case ModelType::Ply: return PlyRecordFormat(bytes, format);
        case ModelType::Stl:
            // The reader tells its two forms apart by the same test.
            format = vtksys::SystemTools::DetectFileType(utf8Path.c_str()) == vtksys::SystemTools::FileTypeText
                         ? RecordFormat::StlAscii
                         : RecordFormat::StlBinary;
            return true;
        case ModelType::Unsupported: break;
    }
    return false;
}

FileMarking MarkFileRecords(const std::string& utf8Path, std::string& bytes, vtkPolyData* read,
                            vtkPolyData* cleaned, MarkRequest request, const std::function<void()>& readDone) {
    FileMarking marking;
    if (!RecordFormatOf(utf8Path, bytes, marking.format)) {
        marking.problem = "its face records cannot be found";
        return marking;
    }
    const RecordFile file = ScanFaceRecords(marking.format, bytes);
    marking.records = file.faces.size();
    const RecordMap map = MapPolygonsToRecords(read, cleaned, file, bytes);
    readDone();
    if (!map.problem.empty()) {
        marking.problem = map.problem;
        return marking;
    }
    request.allowedRotations = AllowedRotations(map);
    marking.plan = PlanWatermark(cleaned, request);
    if (!marking.plan.ok) return marking;
    for (const PolygonRotation& rotation : marking.plan.rotations) {
        const PolygonRecord& polygon = map.polygons[static_cast<std::size_t>(rotation.polygon)];
        const int shift = polygon.RecordShift(rotation.shift);
        RotateRecord(file, bytes, file.faces[polygon.record], shift);
        ++marking.rotatedRecords;
    }
    return marking;
}

}  // namespace meshmark
