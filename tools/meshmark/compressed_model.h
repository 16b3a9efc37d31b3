// Models kept gzip-compressed (`scan.ply.gz`): extract unpacks them into its
// private temporary folder and reads the file inside as it would be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace meshmark::cli {

// The most a compressed model may unpack to: a gzip stream can grow a
// thousandfold, and a bomb must not fill the temporary folder's disk.
constexpr std::uint64_t kUnpackLimitBytes = std::uint64_t{4} << 30;

// Whether the name ends in ".gz" or ".GZ".
bool IsCompressedName(const std::string& utf8Path);

// The name without its ".gz": the name of the file inside, which chooses its
// reader ("scan.ply.gz" -> "scan.ply").
std::string InnerName(const std::string& utf8Path);

struct UnpackResult {
    // What is wrong with the compressed file itself, in the user's terms
    // ("is not gzip data", "damaged: the compressed data ends early", "would
    // unpack to more than 4 GiB"), or why the unpacked copy could not be
    // written (`writeFailed`); both empty on success.
    std::string problem;
    bool writeFailed = false;
};

// Unpacks every gzip member of `source` into `target`, at most `limit` bytes.
UnpackResult UnpackGzip(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::uint64_t limit = kUnpackLimitBytes);

}  // namespace meshmark::cli
