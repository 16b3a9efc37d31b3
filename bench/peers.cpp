/*
 * Times three other mesh loaders, one file at a time, and hands the wall time back in a Sample.
 * Each measurement starts from EmptySample() and fills in at most one field, and only when the
 * loader succeeded, so a failed read leaves the sample as EmptySample() made it. The clock starts
 * before the file is opened and is read before the loader's data is freed.
 */
#include "bench/peers.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <sched.h>

#include <fast_obj.h>
#include <miniply.h>
#include <rapidobj.hpp>

namespace meshmark::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Holds this process to the core it runs on now (one the scheduler found
// free): rapidobj has no knob for its thread count, and its threads then
// share that core.
bool HoldToOneCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // Pid 0 stands for the calling thread, and threads started later inherit its mask, so this has
    // to run before rapidobj starts its own. Nothing widens the mask again.
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace

Sample MeasureMiniply(const std::string& path) {
    Sample sample = EmptySample();
    const auto start = Clock::now();
    miniply::PLYReader reader(path.c_str());
    if (!reader.valid()) return sample;
    std::vector<float> positions;
    std::vector<std::uint32_t> faceSizes;
    std::vector<std::int32_t> faceIndices;
    bool gotPoints = false, gotFaces = false;
    for (; reader.has_element() && !(gotPoints && gotFaces); reader.next_element()) {
        // Room for x, y and z; the face branch uses only the first entry, for the index list.
        std::uint32_t properties[3];
        if (reader.element_is(miniply::kPLYVertexElement) && reader.load_element() && reader.find_pos(properties)) {
            positions.resize(std::size_t{reader.num_rows()} * 3);
            gotPoints = reader.extract_properties(properties, 3, miniply::PLYPropertyType::Float, positions.data());
        } else if (reader.element_is(miniply::kPLYFaceElement) && reader.load_element() &&
                   reader.find_indices(properties)) {
            const std::uint32_t* counts = reader.get_list_counts(properties[0]);
            faceSizes.assign(counts, counts + reader.num_rows());
            // The lists may differ in length, so their indices lie end to end: a triangle and a
            // quad take 3 + 4 = 7 entries.
            faceIndices.resize(reader.sum_of_list_counts(properties[0]));
            gotFaces =
                reader.extract_list_property(properties[0], miniply::PLYPropertyType::Int, faceIndices.data());
        }
    }
    if (gotPoints && gotFaces) sample[kMiniplySeconds] = SecondsSince(start);
    return sample;
}

Sample MeasureFastObj(const std::string& path) {
    Sample sample = EmptySample();
    const auto start = Clock::now();
    fastObjMesh* mesh = fast_obj_read(path.c_str());
    if (mesh == nullptr) return sample;
    sample[kFastObjSeconds] = SecondsSince(start);
    fast_obj_destroy(mesh);
    return sample;
}

Sample MeasureRapidObj(const std::string& path, bool oneCore) {
    Sample sample = EmptySample();
    // Done before the clock starts, so the pinning is not part of the time.
    if (oneCore && !HoldToOneCore()) return sample;
    const auto start = Clock::now();
    const rapidobj::Result result = rapidobj::ParseFile(path, rapidobj::MaterialLibrary::Ignore());
    if (!result.error) sample[oneCore ? kRapidObjOneCoreSeconds : kRapidObjSeconds] = SecondsSince(start);
    return sample;
}

unsigned RapidObjDefaultThreads() { return std::thread::hardware_concurrency(); }

}  // namespace meshmark::bench
