#include "model/read_mesh.h"

#include <new>
#include <string_view>

#include <vtkPLYReader.h>
#include <vtkSTLReader.h>

#include "model/cell_ids.h"
#include "model/ply_reader.h"
#include "model/stl_format.h"
#include "model/stl_precheck.h"
#include "model/stl_reader.h"
#include "platform/opened_file.h"
#include "vtkExt/vtkExactMergePoints.h"
#include "vtkExt/vtkOBJReader2.h"

namespace meshmark {
namespace {

template <typename Reader>
vtkSmartPointer<vtkAlgorithm> RunReader(vtkSmartPointer<Reader> reader, const std::string& utf8Path) {
    reader->SetFileName(utf8Path.c_str());
    reader->Update();
    return reader;
}

template <typename Reader>
vtkSmartPointer<vtkAlgorithm> RunReader(const std::string& utf8Path) {
    return RunReader(vtkSmartPointer<Reader>::New(), utf8Path);
}

// The STL reader merges the corners of its triangles into points; the same
// points as with its default locator, without its worst case.
vtkSmartPointer<vtkAlgorithm> RunStlReader(const std::string& utf8Path) {
    auto reader = vtkSmartPointer<vtkSTLReader>::New();
    reader->SetLocator(vtkSmartPointer<vtkExactMergePoints>::New());
    return RunReader(reader, utf8Path);
}

MeshRead VtkRead(vtkSmartPointer<vtkAlgorithm> reader) {
    MeshRead read;
    read.reader = reader;
    read.mesh = vtkPolyData::SafeDownCast(reader->GetOutputDataObject(0));
    read.readBy = reader->GetClassName();
    return read;
}

// VTK's PLY reader reads the very bytes the check passed, from memory.
MeshRead VtkPlyOfBytes(std::string_view bytes) {
    auto reader = vtkSmartPointer<vtkPLYReader>::New();
    reader->ReadFromInputStringOn();
    reader->SetInputString(std::string(bytes));
    reader->Update();
    return VtkRead(reader);
}

// The project's reader reads every PLY file it does not refuse. VTK's reads
// the same bytes where that reader's refusals say it survives them (they
// are what would crash it or make it read past its data, but for the time
// it would take on crowded texture coordinates) and where its locator would
// not divide face texture coordinates for ever.
MeshRead PlyOfBytes(std::string_view bytes, ReadPath path) {
    const PlyReading reading = ReadPly(bytes);
    if (reading.status == PlyReadStatus::OutOfMemory) throw std::bad_alloc();
    if (path == ReadPath::Vtk) {
        const bool survives = reading.status == PlyReadStatus::Read ? !reading.vtkReaderCrashes : reading.refusedForVtksTime;
        return survives ? VtkPlyOfBytes(bytes) : MeshRead();
    }
    MeshRead read;
    if (reading.status == PlyReadStatus::Refused) {
        read.refusal = reading.problem;
        return read;
    }
    read.mesh = reading.mesh;
    read.readBy = "meshmark's PLY reader";
    return read;
}

// The file is opened once, and the fast path reads that opening alone. VTK's
// reader, the VTK path's, opens the file by its name itself: the opening
// refuses what is not a regular file and gives its guard the header.
MeshRead StlRead(const std::string& utf8Path, ReadPath path) {
    platform::OpenedFile file = platform::OpenedFile::Open(utf8Path);
    if (!file.IsOpen()) return {};
    if (path == ReadPath::Fast) return ReadStl(file, utf8Path);
    char leading[kStlDecidingBytes];
    const std::size_t got = file.Read(leading, sizeof leading);
    MeshRead refused;
    refused.refusal = StlReservationProblem(std::string_view(leading, got), file.SizeAtOpen());
    return refused.refusal.empty() ? VtkRead(RunStlReader(utf8Path)) : refused;
}

// The file is opened once; the check and the reader read that one opening.
MeshRead PlyRead(const std::string& utf8Path, ReadPath path) {
    platform::OpenedFile file = platform::OpenedFile::Open(utf8Path);
    platform::FileBytes bytes;
    if (!ReadAllBytes(file, bytes)) throw std::bad_alloc();
    return file.IsOpen() ? PlyOfBytes(bytes.View(), path) : MeshRead();
}

MeshRead ChosenRead(ModelType type, const std::string& utf8Path, ReadPath path) {
    switch (type) {
        case ModelType::Stl: return StlRead(utf8Path, path);
        case ModelType::Ply: return PlyRead(utf8Path, path);
        // The OBJ reader opens the file itself, once, refusing what is not a regular file.
        case ModelType::Obj: return VtkRead(RunReader<vtkOBJReader2>(utf8Path));
        case ModelType::Unsupported: break;
    }
    return {};
}

}  // namespace

MeshRead ReadMesh(ModelType type, const std::string& utf8Path, ReadPath path) {
    MeshRead read;
    read = ChosenRead(type, utf8Path, path);
    // The fast readers check every id as they store it.
    if (read.mesh == nullptr || (read.reader != nullptr && !CellIdsInRange(read.mesh))) {
        read.mesh = vtkSmartPointer<vtkPolyData>::New();
    }
    return read;
}

}  // namespace meshmark
