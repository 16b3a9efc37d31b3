/*
 * Turns the bytes of a PLY file into a vtkPolyData, or into a status and a problem text. ReadPly
 * parses the header, plans which properties are stored, and lets the body walk push records into a
 * MeshSink. The sink collects them in flat growing arrays, which Mesh hands to VTK at the end. In
 * the sink a Begin call must precede the records of its element, and an Extend call the threads
 * that fill its room. Once the sink has stopped, later record calls do nothing, so the walk still
 * runs on and can find damage in the file.
 */
#include "model/ply_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>

#include "model/growing_array.h"
#include "model/ply_header.h"
#include "model/ply_layout.h"
#include "model/ply_walk.h"
#include "model/texture_locator.h"
#include "model/tolerance_cells.h"
#include "platform/keyed_mix.h"

// The mesh is built as vtkPLYReader::RequestData builds it:
// - Every vertex element makes new points and sets the vertex arrays anew;
//   every face element makes new cells and sets the face arrays anew. The
//   arrays are those the header asks for, whether or not an element fills
//   them.
// - Faces with texture coordinates (a "texcoord" list of two values a
//   corner, when the vertices have none) give their points those
//   coordinates; a corner whose point already has others takes a copy of the
//   point (with all its point data) or a point that took those coordinates
//   before (below). A face element starts with every point's coordinates
//   unset (-1, -1); points copied in an earlier one stay.

namespace meshmark {
namespace {

constexpr float kFaceTextureTolerance = 1e-6f;  // vtkPLYReader's FaceTextureTolerance

// A NaN fails any comparison with the tolerance, and an infinity minus itself is NaN, so a
// position holding either can match no point. Add and FirstAt test this before they ask for a
// cell.
bool Finite(const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// vtkPLYReader's pointIds: for each texture coordinate (as the locator tells
// them apart) the points that took it, in order. A corner whose point has
// other coordinates takes the first of them lying where its point lies (each
// coordinate within the tolerance), found here from a grid of such cells
// (model/tolerance_cells.h).
class TexturePoints {
public:
    // Has to run before the first Add or FirstAt: the table starts with no slots, and Find needs
    // at least one empty slot to end its search. The slot count must be a power of two, because
    // Find masks the hash; Grow keeps this by doubling.
    void Clear() {
        counts_.clear();
        first_.clear();
        entries_.clear();
        slots_.assign(1024, Slot());
        used_ = 0;
    }

    std::size_t Count(std::int64_t texture) const {
        return texture < static_cast<std::int64_t>(counts_.size()) ? counts_[static_cast<std::size_t>(texture)] : 0;
    }
    // Without a range check: the caller must know that the texture has a point. TextureCorners
    // asks for an id that was inserted before, and after such an insertion a point was added under
    // it.
    vtkIdType First(std::int64_t texture) const { return first_[static_cast<std::size_t>(texture)]; }

    void Add(std::int64_t texture, vtkIdType point, const double position[3]) {
        const auto index = static_cast<std::size_t>(texture);
        // Ids index the two vectors directly, so they grow to the highest id met; ids passed over
        // get the count 0 and the first point -1.
        if (index >= counts_.size()) {
            counts_.resize(index + 1, 0);
            first_.resize(index + 1, -1);
        }
        // Counted ahead of the test for a finite position, so a point that cannot be searched for
        // still counts and can still be the first.
        if (counts_[index]++ == 0) first_[index] = point;
        if (!Finite(position)) return;  // never where another point lies
        // Keeps at most half of the slots taken, so that probing ends at an empty one. With 1024
        // slots and 512 taken, 2 * 513 exceeds 1024 and the table doubles. This has to come before
        // the slot is looked up, since growing moves the slots and would leave the reference
        // dangling.
        if (2 * (used_ + 1) > slots_.size()) Grow();
        Key key{texture};
        for (int i = 0; i < 3; ++i) key.cell[i] = cells_.Cell(position[i]);
        Slot& slot = slots_[Find(key)];
        if (slot.head < 0) {
            slot.key = key;
            ++used_;
        }
        entries_.push_back({point, -1});
        const auto entry = static_cast<std::int64_t>(entries_.size()) - 1;
        // New entries go to the tail of their cell's chain, so entry indices rise along each
        // chain. FirstAt relies on that to stop early.
        if (slot.tail >= 0) entries_[static_cast<std::size_t>(slot.tail)].next = entry;
        if (slot.head < 0) slot.head = entry;
        slot.tail = entry;
    }

    // The first point of the texture lying where `position` lies, or -1;
    // `work` counts the points looked at.
    vtkIdType FirstAt(std::int64_t texture, const double position[3], const Growing<float>& points,
                      std::uint64_t& work) const {
        if (!Finite(position)) return -1;
        const double tolerance = kFaceTextureTolerance;
        // The index in entries_ of the earliest match so far. Entries are numbered in the order
        // they were added, so the smallest matching index is the first point, whichever cell it is
        // found in.
        std::int64_t best = -1;
        Key key{texture};
        std::int64_t first[3], last[3];
        for (int i = 0; i < 3; ++i) cells_.Around(position[i], first[i], last[i]);
        for (key.cell[0] = first[0]; key.cell[0] <= last[0]; ++key.cell[0]) {
            for (key.cell[1] = first[1]; key.cell[1] <= last[1]; ++key.cell[1]) {
                for (key.cell[2] = first[2]; key.cell[2] <= last[2]; ++key.cell[2]) {
                    // For a cell without points Find returns an empty slot, whose head of -1 skips
                    // the loop below.
                    const Slot& slot = slots_[Find(key)];
                    // Ends as soon as the chain reaches an entry no earlier than the best one. If
                    // one cell gave entry 7 and the next holds 3 and 9, a match at 3 replaces 7;
                    // had 3 not matched, 9 would not be looked at.
                    for (std::int64_t e = slot.head; e >= 0 && (best < 0 || e < best);
                         e = entries_[static_cast<std::size_t>(e)].next) {
                        ++work;
                        const float* q = points.Data() + 3 * entries_[static_cast<std::size_t>(e)].point;
                        // Each axis is compared by itself and strictly, so the match is a box
                        // around the position and not a distance. The cells visited merely narrow
                        // the candidates; this test decides.
                        if (std::fabs(position[0] - q[0]) < tolerance && std::fabs(position[1] - q[1]) < tolerance &&
                            std::fabs(position[2] - q[2]) < tolerance) {
                            best = e;
                            break;
                        }
                    }
                }
            }
        }
        return best < 0 ? -1 : entries_[static_cast<std::size_t>(best)].point;
    }

private:
    struct Key {
        std::int64_t texture = -1;
        std::int64_t cell[3] = {};
        bool operator==(const Key& other) const {
            return texture == other.texture && cell[0] == other.cell[0] && cell[1] == other.cell[1] &&
                   cell[2] == other.cell[2];
        }
    };
    // One cell of one texture coordinate, with the ends of its chain as indices into entries_. A
    // head of -1 marks the slot as empty, whatever its key says.
    struct Slot {
        Key key;
        std::int64_t head = -1, tail = -1;
    };
    struct Entry {
        vtkIdType point;
        std::int64_t next;
    };

    // Linear probing: gives the slot that holds the key, or the empty slot where it belongs. Slots
    // are not freed one by one, so an empty slot proves the key absent. Whole keys are compared,
    // so hashKey_ affects where a key is stored but not what is found.
    std::size_t Find(const Key& key) const {
        std::uint64_t h = platform::MixBits(hashKey_ ^ static_cast<std::uint64_t>(key.texture));
        for (std::int64_t c : key.cell) h = platform::MixBits(h ^ static_cast<std::uint64_t>(c));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = static_cast<std::size_t>(h) & mask;; s = (s + 1) & mask) {
            if (slots_[s].head < 0 || slots_[s].key == key) return s;
        }
    }

    // Places the taken slots anew, because the wider mask changes where their hashes lead. Heads
    // and tails are indices into entries_, which does not change, so the chains move along intact.
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.head >= 0) slots_[Find(slot.key)] = slot;
        }
    }

    std::vector<std::size_t> counts_;
    std::vector<vtkIdType> first_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    // This and hashKey_ are const, so the class cannot be assigned; a new face element empties it
    // with Clear instead of replacing it.
    const ToleranceCells cells_{static_cast<double>(kFaceTextureTolerance)};
    const std::uint64_t hashKey_ = platform::DrawnTableKey();
};

// Sets tuple `index` of an array of `components` values a tuple, growing it
// as vtkDataArray::InsertTuple does (tuples it passes over keep what the
// storage holds).
template <typename T>
bool SetTuple(Growing<T>& array, int components, std::size_t index, const T* values) {
    const std::size_t end = (index + 1) * static_cast<std::size_t>(components);
    if (array.Size() < end && !array.Resize(end)) return false;
    std::memcpy(array.Data() + index * static_cast<std::size_t>(components), values,
                sizeof(T) * static_cast<std::size_t>(components));
    return true;
}

// The sink of the body walk. Extend calls change the sizes and run on one thread; the At calls
// then write apart from one another into room already made and change no member, so they can run
// at once.
class MeshSink {
public:
    // The layout is kept by reference and must outlive the sink.
    explicit MeshSink(const PlyLayout& layout)
        : layout_(layout),
          colourComponents_(layout.alpha >= 0 ? 4 : 3),
          faceColourComponents_(layout.faceAlpha >= 0 ? 4 : 3),
          faceTextures_(layout.texcoord >= 0) {}

    void BeginVertices(int count, std::size_t fitting) {
        // Cells of faces that copied points may name copies these points replace.
        copiesReplaced_ = copiesReplaced_ || points_.Size() / 3 > static_cast<std::size_t>(vertexCount_);
        vertexCount_ = count;
        // The header's count is capped by what the remaining bytes could hold, so a huge count
        // over a short body reserves no more than the body warrants.
        const std::size_t reserved = std::min<std::size_t>(static_cast<std::size_t>(count), fitting);
        Restart(points_, 3, reserved);
        if (layout_.VertexColours()) Restart(colours_, colourComponents_, reserved);
        if (layout_.Normals()) Restart(normals_, 3, reserved);
        if (layout_.VertexTextures()) Restart(textures_, 2, reserved);
    }

    void Vertices(const PlyVertexRecord* records, std::size_t count) {
        ExtendVertices(count);
        VerticesAt(0, records, count);
    }

    // The room is made at once, so that parts of the records may fill it
    // from threads of their own.
    void ExtendVertices(std::size_t count) {
        if (Stopped()) return;
        // Taken before the arrays grow, so it is the index of the first new point. When records
        // arrive singly it moves on with each call.
        vertexBase_ = points_.Size() / 3;
        const bool room = points_.Extend(3 * count) != nullptr &&
                          (!layout_.VertexColours() || colours_.Extend(colourComponents_ * count) != nullptr) &&
                          (!layout_.Normals() || normals_.Extend(3 * count) != nullptr) &&
                          (!layout_.VertexTextures() || textures_.Extend(2 * count) != nullptr);
        // With no records, a null pointer from Extend is no sign of failure.
        if (!room && count > 0) RanOutOfMemory();
    }

    void VerticesAt(std::size_t first, const PlyVertexRecord* records, std::size_t count) {
        if (Stopped()) return;
        // Positions follow from the record's index alone. With 100 points before this room, record
        // 1024 becomes point 1124, and its four-component colour starts at byte 4496.
        const std::size_t at = vertexBase_ + first;
        float* points = points_.Data() + 3 * at;
        unsigned char* colours = layout_.VertexColours() ? colours_.Data() + colourComponents_ * at : nullptr;
        float* normals = layout_.Normals() ? normals_.Data() + 3 * at : nullptr;
        float* textures = layout_.VertexTextures() ? textures_.Data() + 2 * at : nullptr;
        for (std::size_t r = 0; r < count; ++r) {
            const PlyVertexRecord& record = records[r];
            std::memcpy(points + 3 * r, record.values + PlyVertexRecord::kPosition, 3 * sizeof(float));
            if (colours) std::memcpy(colours + colourComponents_ * r, record.colour, colourComponents_);
            if (normals) std::memcpy(normals + 3 * r, record.values + PlyVertexRecord::kNormal, 3 * sizeof(float));
            if (textures) std::memcpy(textures + 2 * r, record.values + PlyVertexRecord::kTexture, 2 * sizeof(float));
        }
    }

    void BeginFaces(int count, std::size_t fitting) {
        facesRead_ = true;
        const std::size_t reserved = std::min<std::size_t>(static_cast<std::size_t>(count), fitting);
        // There is one offset more than faces: face f has the corners from offset f up to offset f
        // + 1. The leading 0 makes this hold for the first face, so a triangle and a quad give 0,
        // 3, 7.
        Restart(offsets_, 1, reserved + 1);
        offsets_.Push(0);
        // Three corners a face is an estimate for the reservation; larger faces make the array
        // grow.
        Restart(connectivity_, 3, reserved);
        if (layout_.intensity >= 0) Restart(intensity_, 1, reserved);
        if (layout_.FaceColours()) Restart(faceColours_, faceColourComponents_, reserved);
        if (!faceTextures_ || Stopped()) return;
        // Every vertex's texture coordinates unset; the storage of points
        // copied before keeps what it holds.
        const std::size_t unset = 2 * static_cast<std::size_t>(vertexCount_);
        // Cuts or grows the array to the vertices alone. With 4 vertices and copies 4 and 5 from
        // an earlier face element, the next copy is point 6, and SetTuple then passes over tuples
        // 4 and 5.
        if (!textures_.Resize(unset)) return RanOutOfMemory();
        std::fill(textures_.Data(), textures_.Data() + unset, -1.0f);
        // Keeps the finding of the locator that the next line discards, so the result covers all
        // face elements.
        vtkReaderCrashes_ = VtkReaderCrashes();
        locator_ = TextureLocator();
        texturePoints_.Clear();
        // The allowance for searching in TextureCorners starts afresh with each face element.
        corners_ = 0;
        work_ = 0;
    }

    void Faces(const PlyFaceRecord* faces, std::size_t count) {
        for (std::size_t f = 0; f < count && !stopped_; ++f) Face(faces[f]);
    }

    // Faces of corners alone, in one piece.
    void PlainFaces(const std::int64_t* corners, std::size_t cornerCount, const int* counts, std::size_t count) {
        if (stopped_) return;
        vtkTypeInt64* ids = connectivity_.Extend(cornerCount);
        vtkTypeInt64* offsets = offsets_.Extend(count);
        if ((ids == nullptr && cornerCount > 0) || (offsets == nullptr && count > 0)) return RanOutOfMemory();
        // The size already includes the new corners, so they are taken off again to find where the
        // previous face ended. With 6 corners before and counts of 3 and 4, the size is 13, the
        // start 6, and the new offsets are 9 and 13.
        auto end = static_cast<vtkTypeInt64>(connectivity_.Size() - cornerCount);
        std::copy(corners, corners + cornerCount, ids);
        for (std::size_t f = 0; f < count; ++f) offsets[f] = end += counts[f];
    }

    void ExtendPlainFaces(std::size_t count, std::size_t corners) {
        if (stopped_) return;
        plainCorners_ = corners;
        // Just after BeginFaces this is 1, because the leading 0 is already in place.
        offsetBase_ = offsets_.Size();
        cornerBase_ = connectivity_.Size();
        if (offsets_.Extend(count) == nullptr || (connectivity_.Extend(count * corners) == nullptr && count * corners > 0))
            RanOutOfMemory();
    }

    void PlainFacesAt(std::size_t first, const std::int64_t* corners, std::size_t count) {
        if (stopped_) return;
        std::copy(corners, corners + count * plainCorners_, connectivity_.Data() + cornerBase_ + first * plainCorners_);
        vtkTypeInt64* offsets = offsets_.Data() + offsetBase_ + first;
        // Each offset is computed from the face's own index and not from the one before, so no
        // part waits for another. For triangles from corner 0, face 100 gets the offset 303.
        for (std::size_t f = 0; f < count; ++f)
            offsets[f] = static_cast<vtkTypeInt64>(cornerBase_ + (first + f + 1) * plainCorners_);
    }

    void ExtendListFaces(std::size_t count, std::size_t corners) {
        if (stopped_) return;
        offsetBase_ = offsets_.Size();
        cornerBase_ = connectivity_.Size();
        if ((offsets_.Extend(count) == nullptr && count > 0) || (connectivity_.Extend(corners) == nullptr && corners > 0))
            RanOutOfMemory();
    }

    // Faces here differ in size, so the caller must also say at which corner of the room its first
    // face starts. From corner 40, counts of 3 and 4 fill corners 40 to 46 and give the offsets 43
    // and 47, when the room itself starts at 0.
    void ListFacesAt(std::size_t first, std::size_t corner, const std::int64_t* corners, const int* counts,
                     std::size_t count) {
        if (stopped_) return;
        std::size_t end = cornerBase_ + corner;
        std::size_t cornerCount = 0;
        for (std::size_t f = 0; f < count; ++f) cornerCount += static_cast<std::size_t>(counts[f]);
        std::copy(corners, corners + cornerCount, connectivity_.Data() + end);
        vtkTypeInt64* offsets = offsets_.Data() + offsetBase_ + first;
        for (std::size_t f = 0; f < count; ++f) offsets[f] = static_cast<vtkTypeInt64>(end += static_cast<std::size_t>(counts[f]));
    }

    // Drops the end of the room that was not filled, so that faces added next follow directly. If
    // 600 of 1000 triangles are kept, 601 offsets and 1800 corners remain. All parts must have
    // finished first, since this changes the sizes they write within.
    void KeepPlainFaces(std::size_t count) {
        if (stopped_) return;
        offsets_.Resize(offsetBase_ + count);
        connectivity_.Resize(cornerBase_ + count * plainCorners_);
    }

    // The pushes of offsets and intensities are not checked where they are made; their failures
    // come to light here, so this must be asked before Mesh.
    bool OutOfMemory() const {
        return outOfMemory_ || points_.Failed() || offsets_.Failed() || intensity_.Failed() || connectivity_.Failed();
    }
    const std::string& Problem() const { return problem_; }
    bool VtkReaderCrashes() const { return vtkReaderCrashes_ || locator_.VtkDividesForever(); }

    // The mesh, named and ordered as vtkPLYReader's.
    vtkSmartPointer<vtkPolyData> Mesh() {
        auto mesh = vtkSmartPointer<vtkPolyData>::New();
        // Taken before the points are released, for the check of the corners below.
        const std::size_t pointCount = points_.Size() / 3;
        auto points = vtkSmartPointer<vtkPoints>::New();
        points->SetData(points_.Release<vtkFloatArray>(3));
        mesh->SetPoints(points);
        const auto named = [](auto array, const char* name) {
            array->SetName(name);
            return array;
        };
        if (layout_.VertexColours())
            mesh->GetPointData()->SetScalars(named(colours_.Release<vtkUnsignedCharArray>(colourComponents_),
                                                   colourComponents_ == 4 ? "RGBA" : "RGB"));
        if (layout_.Normals()) mesh->GetPointData()->SetNormals(named(normals_.Release<vtkFloatArray>(3), "Normals"));
        if (layout_.VertexTextures() || faceTextures_)
            mesh->GetPointData()->SetTCoords(named(textures_.Release<vtkFloatArray>(2), "TCoords"));
        if (layout_.intensity >= 0) {
            mesh->GetCellData()->AddArray(named(intensity_.Release<vtkUnsignedCharArray>(1), "intensity"));
            mesh->GetCellData()->SetActiveScalars("intensity");
        }
        if (layout_.FaceColours()) {
            mesh->GetCellData()->AddArray(named(faceColours_.Release<vtkUnsignedCharArray>(faceColourComponents_),
                                                faceColourComponents_ == 4 ? "RGBA" : "RGB"));
            mesh->GetCellData()->SetActiveScalars("RGB");
        }
        // Without a face element the mesh gets no cell array at all; with an empty one it gets an
        // array without cells.
        if (facesRead_) {
            // A vertex element after faces that copied points leaves cells
            // naming points the mesh no longer has.
            const vtkTypeInt64* ids = connectivity_.Data();
            for (std::size_t i = 0; copiesReplaced_ && i < connectivity_.Size(); ++i) {
                if (ids[i] >= static_cast<vtkTypeInt64>(pointCount)) return vtkSmartPointer<vtkPolyData>::New();
            }
            auto polys = vtkSmartPointer<vtkCellArray>::New();
            polys->SetData(offsets_.Release<vtkTypeInt64Array>(1), connectivity_.Release<vtkTypeInt64Array>(1));
            mesh->SetPolys(polys);
        }
        return mesh;
    }

private:
    bool Stopped() const { return stopped_; }

    void Face(const PlyFaceRecord& face) {
        if (stopped_) return;
        // The face arrays take one tuple for each face, ahead of its corners, so that they stay in
        // step with the cells.
        if (layout_.intensity >= 0) intensity_.Push(face.intensity);
        if (layout_.FaceColours()) {
            unsigned char* colour = faceColours_.Extend(faceColourComponents_);
            if (colour == nullptr) return RanOutOfMemory();
            std::memcpy(colour, face.colour, faceColourComponents_);
        }
        if (faceTextures_) return TexturedFace(face);
        const auto corners = static_cast<std::size_t>(face.cornerCount);
        vtkTypeInt64* ids = connectivity_.Extend(corners);
        if (ids == nullptr && corners > 0) return RanOutOfMemory();
        for (std::size_t k = 0; k < corners; ++k) ids[k] = face.corners[k];
        offsets_.Push(static_cast<vtkTypeInt64>(connectivity_.Size()));
    }

    // Sets both flags: stopped_ silences the calls that follow, and outOfMemory_ tells this end
    // apart from a refusal, which sets stopped_ and a problem.
    void RanOutOfMemory() {
        outOfMemory_ = true;
        stopped_ = true;
    }

    void TexturedFace(const PlyFaceRecord& face) {
        // A working copy, because TextureCorners may send corners to other points while the
        // record's own list is constant.
        cell_.assign(face.corners, face.corners + face.cornerCount);
        // Integer division: three corners match 6 or 7 values. A face whose lists do not match
        // keeps its own points and sets no coordinates.
        if (face.cornerCount == face.texcoordCount / 2) TextureCorners(face);
        if (stopped_) return;
        vtkTypeInt64* ids = connectivity_.Extend(cell_.size());
        if (ids == nullptr && !cell_.empty()) return RanOutOfMemory();
        std::copy(cell_.begin(), cell_.end(), ids);
        offsets_.Push(static_cast<vtkTypeInt64>(connectivity_.Size()));
    }

    template <typename T>
    void Restart(Growing<T>& array, int components, std::size_t tuples) {
        array.Resize(0);
        array.Reserve(tuples * static_cast<std::size_t>(components));
    }

    void Position(vtkIdType point, double p[3]) const {
        const float* q = points_.Data() + 3 * point;
        for (int i = 0; i < 3; ++i) p[i] = q[i];
    }

    // The corners of a face whose texture coordinates match its corners,
    // as vtkPLYReader resolves them with DuplicatePointsForFaceTexture on.
    void TextureCorners(const PlyFaceRecord& face) {
        corners_ += static_cast<std::uint64_t>(face.cornerCount);
        for (int k = 0; k < face.cornerCount && !Stopped(); ++k) {
            const vtkIdType point = cell_[static_cast<std::size_t>(k)];
            const float texture[2] = {face.texcoords[2 * k], face.texcoords[2 * k + 1]};
            // Corners come from the walk as vertices of the file, not copies, so this lies within
            // the tuples BeginFaces reset. Copy may move the storage, so the pointer must not be
            // used after it.
            float* current = textures_.Data() + 2 * point;
            double position[3];
            Position(point, position);
            if (current[0] == -1.0) {  // the point's first coordinates
                current[0] = texture[0];
                current[1] = texture[1];
                bool inserted;
                // Whether the coordinates are new does not matter here: the point is added under
                // their id either way, so that later corners can find it.
                texturePoints_.Add(locator_.Insert(texture[0], texture[1], inserted), point, position);
                continue;
            }
            if (std::fabs(current[0] - texture[0]) < kFaceTextureTolerance &&
                std::fabs(current[1] - texture[1]) < kFaceTextureTolerance)
                continue;  // the same coordinates
            bool inserted;
            const std::int64_t id = locator_.Insert(texture[0], texture[1], inserted);
            // An id with several points is searched by position; a new id has no point yet, so -1
            // asks for a copy; an id with a single point gives that one without a search.
            vtkIdType taken = texturePoints_.Count(id) > 1 ? texturePoints_.FirstAt(id, position, points_, work_)
                              : inserted                   ? -1
                                                           : texturePoints_.First(id);
            // The first point of a quarter million crowded within the
            // tolerance costs VTK's reader the square of their number.
            if (work_ > 64 * corners_ + (std::uint64_t{1} << 20)) {
                stopped_ = true;
                problem_ = "its faces give one texture coordinate to so many points crowded within " +
                           std::string(
                               "0.000001 of one another that finding their copies grows with the square of "
                               "their number");
                return;
            }
            if (taken < 0) {
                taken = Copy(point, texture);
                // Copy has already stopped the sink, so TexturedFace adds no cell for this
                // half-resolved face.
                if (taken < 0) return;
                texturePoints_.Add(id, taken, position);
            }
            cell_[static_cast<std::size_t>(k)] = taken;
        }
    }

    // duplicateCellPoint: a new point where `point` lies, with its point
    // data, and `texture` for its coordinates; -1 when memory runs out. (VTK
    // takes the values through doubles, which changes none: they came so.)
    vtkIdType Copy(vtkIdType point, const float texture[2]) {
        const auto copy = static_cast<vtkIdType>(points_.Size() / 3);
        float* at = points_.Extend(3);
        if (at == nullptr) {
            RanOutOfMemory();
            return -1;
        }
        // The source address is taken after Extend, which may have moved the points.
        std::memcpy(at, points_.Data() + 3 * point, 3 * sizeof(float));
        bool stored = true;
        if (layout_.VertexColours()) {
            // Goes through a local array because SetTuple may move the storage it would otherwise
            // read from; the normal below does the same.
            unsigned char colour[4];
            std::memcpy(colour, colours_.Data() + colourComponents_ * point, colourComponents_);
            stored = SetTuple(colours_, colourComponents_, static_cast<std::size_t>(copy), colour);
        }
        if (stored && layout_.Normals()) {
            float normal[3];
            std::memcpy(normal, normals_.Data() + 3 * point, sizeof normal);
            stored = SetTuple(normals_, 3, static_cast<std::size_t>(copy), normal);
        }
        if (!stored || !SetTuple(textures_, 2, static_cast<std::size_t>(copy), texture)) {
            RanOutOfMemory();
            return -1;
        }
        return copy;
    }

    const PlyLayout& layout_;
    const int colourComponents_, faceColourComponents_;
    const bool faceTextures_;
    int vertexCount_ = 0;  // of the last vertex element read
    std::size_t vertexBase_ = 0;                               // the first point of ExtendVertices' room
    // The two bases also serve ExtendListFaces; the room made last is the one they describe.
    std::size_t plainCorners_ = 0, offsetBase_ = 0, cornerBase_ = 0;  // ExtendPlainFaces' room
    bool facesRead_ = false;
    bool copiesReplaced_ = false;                 // a vertex element came after faces that copied points
    Growing<float> points_, normals_, textures_;  // textures_: the vertices', or those faces give them
    Growing<unsigned char> colours_, intensity_, faceColours_;
    Growing<vtkTypeInt64> offsets_, connectivity_;
    std::vector<vtkTypeInt64> cell_;
    TextureLocator locator_;
    TexturePoints texturePoints_;
    // Corners whose texture coordinates were resolved, and points FirstAt looked at for them, in
    // the current face element.
    std::uint64_t corners_ = 0, work_ = 0;
    bool outOfMemory_ = false;
    bool stopped_ = false;  // out of memory, or refused
    bool vtkReaderCrashes_ = false;
    std::string problem_;
};

}  // namespace

// The status starts as Refused, so the early returns need to set nothing but the problem.
PlyReading ReadPly(std::string_view bytes) {
    PlyReading reading;
    try {
        const ply::Header header = ply::ParseHeader(bytes);
        reading.problem = header.problem;
        PlyLayout layout;
        if (reading.problem.empty()) reading.problem = PlanPlyLayout(header, layout);
        if (!reading.problem.empty()) return reading;
        MeshSink sink(layout);
        // The walk's own problem comes first: a file found damaged is reported as such even if the
        // sink had stopped before the damage was reached.
        reading.problem = WalkPlyBody(header, layout, bytes, sink);
        if (reading.problem.empty()) {
            reading.problem = sink.Problem();
            // The sink sets a problem in one place, the limit on searching in TextureCorners, so
            // any problem of its own means this kind of refusal.
            reading.refusedForVtksTime = !reading.problem.empty();
        }
        if (!reading.problem.empty()) return reading;
        if (sink.OutOfMemory()) {
            reading.status = PlyReadStatus::OutOfMemory;
            return reading;
        }
        reading.vtkReaderCrashes = sink.VtkReaderCrashes();
        reading.mesh = sink.Mesh();
        reading.status = PlyReadStatus::Read;
    } catch (const std::bad_alloc&) {
        reading = PlyReading();
        reading.status = PlyReadStatus::OutOfMemory;
    }
    return reading;
}

}  // namespace meshmark
