/*
 * Holds the timed work of the benchmark, from a bare read of the file's bytes to the library's
 * exported call. Each function takes an empty Sample, runs one piece of work between two clock
 * readings and fills its own fields, so a function that returns early leaves the remaining fields
 * unset. The functions share no variables, but some act on the whole process: they reset the peak
 * memory, load the library or set an environment variable, and so rely on running in a child of
 * their own. Loading the library and allocating the read buffer happen before the clock starts.
 */
#include "bench/measurements.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <tiny_obj_loader.h>
#include <vtkCleanPolyData.h>
#include <vtkOBJReader.h>
#include <vtkPLYReader.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>

#include "common/constants.h"
#include "decode/hamming.h"
#include "detect/bit_voting.h"
#include "detect/face_grouping.h"
#include "detect/reference_points.h"
#include "entry/report_files.h"
#include "model/load_model.h"
#include "model/ply_precheck.h"
#include "model/read_mesh.h"
#include "model/stl_precheck.h"
#include "tools/meshmark/wide_path.h"
#include "vtkExt/vtkOBJReader2.h"

namespace meshmark::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Update makes the reader parse the file here, inside the caller's timed span. The reader is
// returned as a plain vtkAlgorithm, so callers can handle each type alike, and it owns the mesh it
// has read.
template <typename Reader>
vtkSmartPointer<vtkAlgorithm> ReadWith(const std::string& path) {
    auto reader = vtkSmartPointer<Reader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    return reader;
}

}  // namespace

Sample MeasureFileBytes(const std::string& path) {
    Sample sample = EmptySample();
    // Allocated and zeroed before the clock starts, so that cost is not counted. Each read
    // overwrites the one before it.
    std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    const int file = open(path.c_str(), O_RDONLY);
    if (file < 0) return sample;
    while (read(file, buffer.data(), buffer.size()) > 0) {
    }
    close(file);
    sample[kFileBytesSeconds] = SecondsSince(start);
    return sample;
}

Sample MeasureVtkReadAndClean(const std::string& path, ModelType type) {
    Sample sample = EmptySample();
    // The peak is reset once, before the read, and taken after the cleaning, so it covers both
    // steps together.
    ResetPeakMemory();
    auto start = Clock::now();
    vtkSmartPointer<vtkAlgorithm> reader;
    switch (type) {
        case ModelType::Obj: reader = ReadWith<vtkOBJReader>(path); break;
        case ModelType::Stl: reader = ReadWith<vtkSTLReader>(path); break;
        case ModelType::Ply: reader = ReadWith<vtkPLYReader>(path); break;
        case ModelType::Unsupported: return sample;
    }
    sample[kVtkReadSeconds] = SecondsSince(start);
    start = Clock::now();
    auto cleaner = vtkSmartPointer<vtkCleanPolyData>::New();
    // The mesh is handed over as data and not as a pipeline connection, so updating the cleaner
    // does not run the reader again and its time is the cleaning alone.
    cleaner->SetInputData(vtkPolyData::SafeDownCast(reader->GetOutputDataObject(0)));
    cleaner->Update();
    sample[kVtkCleanSeconds] = SecondsSince(start);
    sample[kVtkPeakBytes] = PeakMemoryBytes();
    return sample;
}

Sample MeasureStages(const std::string& path, ModelType type) {
    Sample sample = EmptySample();
    auto start = Clock::now();
    const MeshRead read = ReadMesh(type, path);
    sample[kReadSeconds] = SecondsSince(start);

    start = Clock::now();
    // The reader's word on whether points can repeat decides how they are cleaned, so this time
    // depends on which path ReadMesh took.
    const vtkSmartPointer<vtkPolyData> cleaned =
        CleanMesh(read.mesh, read.distinctPoints ? ReadPoints::Distinct : ReadPoints::MayRepeat);
    vtkPolyData* mesh = cleaned;
    sample[kCleanSeconds] = SecondsSince(start);
    sample[kCleanPoints] = CountedPoints(mesh);
    // A mesh of kMinPointCount points or fewer ends here, with the read and cleaning times and the
    // point count set and the later stages unset.
    if (CountedPoints(mesh) <= kMinPointCount) return sample;

    start = Clock::now();
    const std::vector<ReferencePoint> points = SelectReferencePoints(mesh);
    sample[kReferencePointsSeconds] = SecondsSince(start);

    double grouping = 0, voting = 0;
    std::string coded;
    // Grouping and voting alternate for each reference point, so their times are added up
    // separately. coded is overwritten every time: the word of the last point is the one that goes
    // on to the Hamming stage.
    for (const ReferencePoint& point : points) {
        start = Clock::now();
        const GroupTable table = GroupFacesByDistance(mesh, point.pointId);
        grouping += SecondsSince(start);
        // The sums are stored after the loop, so an empty table drops the grouping and voting
        // times gathered so far.
        if (table.empty()) return sample;
        start = Clock::now();
        coded = VoteGroupBits(mesh, table, point.pointId);
        voting += SecondsSince(start);
    }
    sample[kGroupingSeconds] = grouping;
    sample[kVotingSeconds] = voting;

    start = Clock::now();
    std::string bits;
    // The length is tested first, so the Hamming check sees only words of kGroupCount characters.
    // With no reference points coded is empty and the verdict is false, yet the files are still
    // written and timed.
    const bool verdict = coded.size() == static_cast<std::size_t>(kGroupCount) && CheckAndCorrectHamming(coded, bits);
    sample[kHammingSeconds] = SecondsSince(start);

    start = Clock::now();
    WriteResultFiles(verdict, coded, bits);
    sample[kFilesSeconds] = SecondsSince(start);
    return sample;
}

Sample MeasureExportedCall(const std::string& library, const std::string& path) {
    Sample sample = EmptySample();
    // RTLD_NOW resolves the library's functions while it loads, before the clock starts, so no
    // lazy binding falls into the timed call.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return sample;
    using Extract = int (*)(const wchar_t*, wchar_t**);
    using Free = void (*)(wchar_t*);
    // dlsym returns untyped pointers: the two signatures above must match the library's exports,
    // as no compiler checks them.
    auto extract = reinterpret_cast<Extract>(dlsym(handle, "ExtractWatermarkFromModel96"));
    auto release = reinterpret_cast<Free>(dlsym(handle, "FreeWatermarkString96"));
    const std::optional<std::wstring> wide = cli::WidePath(path);
    if (extract == nullptr || release == nullptr || !wide) return sample;

    ResetPeakMemory();
    const auto start = Clock::now();
    wchar_t* watermark = nullptr;
    const int result = extract(wide->c_str(), &watermark);
    // The time and the peak are taken before the string is released, so freeing it counts towards
    // neither.
    sample[kCallSeconds] = SecondsSince(start);
    sample[kCallPeakBytes] = PeakMemoryBytes();
    sample[kCallResult] = result;
    release(watermark);
    return sample;
}

// Expects one of kCallThreadCounts; any number other than 1, 2 or 4 falls into the field for 8
// threads.
Field CallOnThreadsField(unsigned threads) {
    switch (threads) {
        case 1: return kCallOn1ThreadSeconds;
        case 2: return kCallOn2ThreadsSeconds;
        case 4: return kCallOn4ThreadsSeconds;
        default: return kCallOn8ThreadsSeconds;
    }
}

Sample MeasureExportedCallOnThreads(const std::string& library, const std::string& path, unsigned threads) {
    // In this child only, so no other measurement runs with it.
    setenv("MESHMARK_THREADS", std::to_string(threads).c_str(), 1);
    // The variable is set before the library is loaded, so it is in place whenever the library
    // reads it. The time alone is copied into a fresh sample; returning call itself would mix this
    // run into the figures of the default thread count.
    const Sample call = MeasureExportedCall(library, path);
    Sample sample = EmptySample();
    sample[CallOnThreadsField(threads)] = call[kCallSeconds];
    return sample;
}

Sample MeasureVtkPathRead(const std::string& path, ModelType type) {
    Sample sample = EmptySample();
    const auto start = Clock::now();
    // The mesh is dropped at the end of this statement, so freeing it is part of the measured
    // time.
    ReadMesh(type, path, ReadPath::Vtk);
    sample[kVtkPathReadSeconds] = SecondsSince(start);
    return sample;
}

Sample MeasurePreCheck(const std::string& path, ModelType type) {
    Sample sample = EmptySample();
    const auto start = Clock::now();
    // The verdict is ignored because only the time matters. An OBJ path runs neither check and
    // would report a time close to zero.
    if (type == ModelType::Ply) PlyFileIsSafe(path);
    if (type == ModelType::Stl) StlFileIsSafe(path);
    sample[kPreCheckSeconds] = SecondsSince(start);
    return sample;
}

Sample MeasureObjReader(const std::string& path) {
    Sample sample = EmptySample();
    const auto start = Clock::now();
    // The reader returned here is a temporary, so the time includes destroying it with its mesh.
    // In MeasureTinyObj the results outlive the clock reading, and their release is not counted.
    ReadWith<vtkOBJReader2>(path);
    sample[kObjReaderSeconds] = SecondsSince(start);
    return sample;
}

Sample MeasureTinyObj(const std::string& path) {
    Sample sample = EmptySample();
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    const auto start = Clock::now();
    tinyobj::LoadObj(&attributes, &shapes, &materials, &warning, &error, path.c_str(), nullptr, false);
    sample[kTinyObjSeconds] = SecondsSince(start);
    return sample;
}

}  // namespace meshmark::bench
