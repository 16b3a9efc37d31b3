/*
 * Times two minimal reads of a model file, one of its raw bytes and one of binary STL records, and
 * reports each as one field of a Sample. Both functions start from an empty sample and fill their
 * field once the whole read has succeeded, so a failed open, a short read or a wrong file type
 * leaves it unset. The open and the buffer's allocation fall inside the timed span.
 */
#include "bench/floors.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/model_type.h"

namespace meshmark::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr long kStlHeaderBytes = 84;
constexpr long kStlRecordBytes = 50;

}  // namespace

Sample MeasureByteFloor(const std::string& path) {
    Sample sample = EmptySample();
    const auto start = Clock::now();
    const int file = open(path.c_str(), O_RDONLY);
    if (file < 0) return sample;
    struct stat status {};
    if (fstat(file, &status) != 0) {
        close(file);
        return sample;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // Not zero-filled: a loader would not clear what the read overwrites.
    const std::unique_ptr<char[]> bytes(new char[size > 0 ? size : 1]);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so the next one goes on where the last
    // stopped; an error or an early end leaves got below size, and no time is reported.
    while (got < size) {
        const ssize_t n = read(file, bytes.get() + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(file);
    if (got == size) sample[kByteFloorSeconds] = SecondsSince(start);
    return sample;
}

Sample MeasureStlRecords(const std::string& path) {
    Sample sample = EmptySample();
    if (ModelTypeOfPath(path) != ModelType::Stl) return sample;
    const auto start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return sample;
    unsigned char header[kStlHeaderBytes];
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::uint32_t count = 0;
    // The count sits right after the first 80 bytes and is copied in the machine's own byte order;
    // a header cut short leaves it at 0.
    if (std::fread(header, 1, sizeof header, file) == sizeof header) std::memcpy(&count, header + 80, sizeof count);
    // Only a file whose size is exactly its header and the records it counts
    // is binary STL; the count is believed only then.
    const bool binary = size == kStlHeaderBytes + kStlRecordBytes * static_cast<long>(count);
    // A count of 12 needs a file of exactly 84 + 50 * 12 = 684 bytes.
    if (binary) {
        const auto bytes = static_cast<std::size_t>(count) * kStlRecordBytes;
        const std::unique_ptr<char[]> records(new char[bytes > 0 ? bytes : 1]);
        if (std::fread(records.get(), 1, bytes, file) == bytes) sample[kStlRecordsSeconds] = SecondsSince(start);
    }
    std::fclose(file);
    return sample;
}

}  // namespace meshmark::bench
