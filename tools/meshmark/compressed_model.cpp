/*
 * Unpacks gzip files with zlib in chunks of fixed size, and tells by the name which files need it.
 * UnpackGzip drives one inflate stream, held by an Inflater that frees zlib's state on every
 * return path, and refills the input as zlib uses it up. The count of bytes written carries on
 * from one gzip member to the next, so the limit holds for the whole file. Failures come back as
 * text, with a flag when the trouble lies with the copy or with zlib and not with the input.
 */
#include "tools/meshmark/compressed_model.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include <zlib.h>

namespace meshmark::cli {
namespace {

// The caller clears errno before the operation it wants explained, since a stale value would name
// the wrong reason. If errno is still 0, the fallback is used.
std::string ErrnoText(const char* fallback) {
    return errno != 0 ? std::generic_category().message(errno) : fallback;
}

std::string Gibibytes(std::uint64_t bytes) {
    return bytes % (std::uint64_t{1} << 30) == 0 ? std::to_string(bytes >> 30) + " GiB"
                                                 : std::to_string(bytes) + " bytes";
}

class Inflater {
public:
    Inflater() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }  // gzip members only
    ~Inflater() {
        if (ok_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

bool IsCompressedName(const std::string& utf8Path) {
    const std::size_t n = utf8Path.size();
    // The length test keeps a bare ".gz" from counting, which would leave InnerName an empty
    // string.
    return n > 3 && (utf8Path.compare(n - 3, 3, ".gz") == 0 || utf8Path.compare(n - 3, 3, ".GZ") == 0);
}

std::string InnerName(const std::string& utf8Path) {
    return IsCompressedName(utf8Path) ? utf8Path.substr(0, utf8Path.size() - 3) : utf8Path;
}

UnpackResult UnpackGzip(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::uint64_t limit) {
    errno = 0;
    std::ifstream in(source, std::ios::binary);
    if (!in) return {"cannot be opened: " + ErrnoText("unknown reason")};
    errno = 0;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return {"cannot unpack it into " + target.parent_path().u8string() + ": " + ErrnoText("unknown reason"), true};
    Inflater inflater;
    if (!inflater.ok()) return {"cannot unpack it: zlib could not start", true};
    z_stream& z = inflater.stream();

    constexpr std::size_t kChunk = 1 << 18;
    std::vector<unsigned char> input(kChunk), output(kChunk);
    std::size_t held = 0;  // input bytes not yet given to zlib, at the front of `input`
    // Moves the unread tail to the front before reading on, so no byte is lost between reads: with
    // 1 byte left, it goes to input[0] and up to 262143 new bytes follow it.
    auto refill = [&] {
        std::memmove(input.data(), z.next_in, z.avail_in);
        held = z.avail_in;
        in.read(reinterpret_cast<char*>(input.data() + held), static_cast<std::streamsize>(kChunk - held));
        held += static_cast<std::size_t>(in.gcount());
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(held);
    };
    z.next_in = input.data();
    z.avail_in = 0;
    refill();
    if (held < 2 || input[0] != 0x1f || input[1] != 0x8b) {
        return {"is not gzip data: it does not begin with gzip's signature (1f 8b)"};
    }
    // Linear in the bytes unpacked, which the limit bounds; memory stays at two chunks.
    std::uint64_t written = 0;
    for (;;) {
        if (z.avail_in == 0) refill();
        if (z.avail_in == 0) return {"damaged: the compressed data ends early"};
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(kChunk);
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
            return {std::string("damaged compressed data: ") + (z.msg != nullptr ? z.msg : "invalid")};
        }
        if (rc == Z_MEM_ERROR) return {"cannot unpack it: out of memory", true};
        const std::size_t produced = kChunk - z.avail_out;
        // `written` never exceeds `limit`, so the subtraction cannot wrap, whereas a sum might
        // overflow. The test stands before the write, so the chunk that goes over is not written.
        if (produced > limit - written) {
            return {"would unpack to more than " + Gibibytes(limit) +
                    ", the most extract unpacks (a model that large: unpack it yourself, gunzip -k)"};
        }
        written += produced;
        errno = 0;
        if (!out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(produced))) {
            return {"cannot unpack it into " + target.parent_path().u8string() + ": " + ErrnoText("write failed"), true};
        }
        if (rc != Z_STREAM_END) continue;
        // gzip concatenates members; whatever else follows, gzip itself ignores.
        if (z.avail_in < 2) refill();
        // Two bytes are needed to recognise another member; a lone last byte or other data ends
        // the loop as a success.
        if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b) break;
        inflateReset(&z);
    }
    errno = 0;
    // Closing flushes what the stream still buffers, so a disk that fills up at the very end is
    // noticed here.
    out.close();
    if (!out) return {"cannot unpack it into " + target.parent_path().u8string() + ": " + ErrnoText("write failed"), true};
    return {};
}

}  // namespace meshmark::cli
