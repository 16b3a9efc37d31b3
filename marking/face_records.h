// The face records of a model file as its bytes hold them, and the one change
// marking makes to them: a cyclic rotation of a record's corners. One scanner
// and rewriter per format; nothing here knows about votes or groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace meshmark {

enum class RecordFormat { Obj, PlyAscii, PlyBinaryLittle, PlyBinaryBig, StlBinary, StlAscii };

const char* RecordFormatName(RecordFormat format);

// Sixteen bytes: a model has millions of them.
struct FaceRecord {
    std::uint64_t offset : 63;      // first byte of the record
    std::uint64_t rotatable : 1;    // 0 for a record whose corners cannot be moved as written
    std::uint32_t size = 0;         // its bytes, line end included
    std::uint32_t corners = 0;
    FaceRecord() : offset(0), rotatable(1) {}
    // No file comes near 2^63 bytes.
    void SetOffset(std::size_t at) { offset = at & ((std::uint64_t{1} << 63) - 1); }
};

// How a PLY face record is laid out, for the rewriter.
struct PlyProperty {
    bool list = false;
    int countBytes = 0;  // list count type
    bool countIsSigned = false;
    int itemBytes = 0;   // value type, or list item type
    bool itemIsFloat = false;
    bool itemIsSigned = false;
    bool vertexIndices = false;
    bool textureCoordinates = false;  // the per-corner "texcoord" list VTK's reader reads
};

struct RecordFile {
    RecordFormat format = RecordFormat::Obj;
    std::vector<FaceRecord> faces;          // in file order
    std::vector<PlyProperty> faceProperties; // PLY only
    std::uint64_t plyVertexCount = 0;        // PLY only
    std::vector<std::uint32_t> objPointsBefore;  // OBJ only, per record: the "v" lines above it
    std::string problem;                     // why the file cannot be scanned; faces is then empty
};

// Scans `bytes`, the whole file, as `format`. Each record is found as the
// format's reader finds it; records the reader would take otherwise are left
// to the caller's check against what the reader made of the file.
RecordFile ScanFaceRecords(RecordFormat format, const std::string& bytes);

// The record's corners as the reader resolves them: OBJ and PLY give the
// 0-based vertex index of each corner (an OBJ index outside the file gives a
// value the reader never names); STL fills `coordinates` instead.
void RecordCornerIndices(const RecordFile& file, const std::string& bytes, std::size_t record,
                         std::vector<std::int64_t>& indices);
void RecordCornerCoordinates(const RecordFile& file, const std::string& bytes, const FaceRecord& record,
                             std::vector<std::array<float, 3>>& coordinates);

// Rotates the corners of `record` in `bytes` so that its corner `shift` comes
// first, and with them whatever the record holds per corner. The record keeps
// its length; no other byte changes.
void RotateRecord(const RecordFile& file, std::string& bytes, const FaceRecord& record, int shift);

}  // namespace meshmark
