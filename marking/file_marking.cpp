/*
 * Carries a planned mark from a cleaned mesh back into the bytes of the model file. Preparation
 * picks the record format, scans the records and maps polygons to them; marking then plans on the
 * cleaned mesh and turns each planned polygon's record. A problem found in preparation travels
 * along as text and stops the marking before planning.
 */
#include "marking/file_marking.h"

#include "marking/ply_records.h"
#include "marking/polygon_records.h"
#include "model/model_type.h"
#include "model/stl_format.h"

namespace meshmark {

// `format` is only meaningful when this returns true. The name picks the type; for PLY and STL the
// bytes then decide between the forms.
bool RecordFormatOf(const std::string& utf8Path, const std::string& bytes, RecordFormat& format) {
    switch (ModelTypeOfPath(utf8Path)) {
        case ModelType::Obj: format = RecordFormat::Obj; return true;
        case ModelType::Ply: return PlyRecordFormat(bytes, format);
        case ModelType::Stl:
            // The reader tells its two forms apart by the same test, of the same bytes.
            format = StlIsAscii(bytes) ? RecordFormat::StlAscii : RecordFormat::StlBinary;
            return true;
        case ModelType::Unsupported: break;
    }
    return false;
}

PreparedRecords PrepareFileRecords(const std::string& utf8Path, const std::string& bytes, vtkPolyData* read,
                                   vtkPolyData* cleaned) {
    PreparedRecords prepared;
    if (!RecordFormatOf(utf8Path, bytes, prepared.format)) {
        prepared.problem = "its face records cannot be found";
        return prepared;
    }
    prepared.file = ScanFaceRecords(prepared.format, bytes);
    // This is the last use of `read`: the map ties cleaned polygons to records, and marking needs
    // only the map.
    prepared.map = MapPolygonsToRecords(read, cleaned, prepared.file, bytes);
    prepared.problem = prepared.map.problem;
    return prepared;
}

FileMarking MarkPreparedRecords(const PreparedRecords& records, std::string& bytes, vtkPolyData* cleaned,
                                MarkRequest request) {
    FileMarking marking;
    marking.format = records.format;
    marking.records = records.file.faces.size();
    marking.problem = records.problem;
    // Returning here leaves `plan` at its defaults, so callers look at `problem` before they look
    // at the plan.
    if (!marking.problem.empty()) return marking;
    const RecordFile& file = records.file;
    // Replaces whatever the caller put in the request, so that the planner chooses only among
    // rotations the mapped records allow.
    request.allowedRotations = AllowedRotations(records.map);
    marking.plan = PlanWatermark(cleaned, request);
    if (!marking.plan.ok) return marking;
    for (const PolygonRotation& rotation : marking.plan.rotations) {
        const PolygonRecord& polygon = records.map.polygons[static_cast<std::size_t>(rotation.polygon)];
        // The plan's shift counts corners of the cleaned polygon; RecordShift restates it in the
        // record's own corner order.
        const int shift = polygon.RecordShift(rotation.shift);
        // A rotation keeps the record's length, so the offsets of the records still to be turned
        // stay valid.
        RotateRecord(file, bytes, file.faces[polygon.record], shift);
        ++marking.rotatedRecords;
    }
    return marking;
}

FileMarking MarkFileRecords(const std::string& utf8Path, std::string& bytes, vtkPolyData* read,
                            vtkPolyData* cleaned, MarkRequest request, const std::function<void()>& readDone) {
    const PreparedRecords prepared = PrepareFileRecords(utf8Path, bytes, read, cleaned);
    // Called even when preparation found a problem, and before planning, so the callback must
    // leave `cleaned` and `bytes` usable.
    readDone();
    return MarkPreparedRecords(prepared, bytes, cleaned, std::move(request));
}

}  // namespace meshmark
