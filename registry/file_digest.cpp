#include "registry/file_digest.h"

#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "platform/opened_file.h"

namespace meshmark::registry {

std::optional<FileDigest> DigestFile(const std::string& path, std::string& reason) {
    // Opened as the readers open models: a FIFO or device under the name is
    // refused instead of blocking or never ending.
    platform::OpenedFile file = platform::OpenedFile::Open(path);
    switch (file.Problem()) {
        case platform::OpenProblem::None: break;
        case platform::OpenProblem::Missing: reason = "no such file"; return std::nullopt;
        case platform::OpenProblem::NotRegularFile: reason = "not a regular file"; return std::nullopt;
        case platform::OpenProblem::Unreadable: reason = std::strerror(file.ErrorNumber()); return std::nullopt;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        reason = "SHA-256 is not available";
        return std::nullopt;
    }
    FileDigest digest;
    std::vector<unsigned char> buffer(1 << 20);
    for (std::size_t got; (got = file.Read(buffer.data(), buffer.size())) > 0;) {
        digest.size += got;
        EVP_DigestUpdate(context.get(), buffer.data(), got);
        if (got < buffer.size()) break;
    }
    // A short read is an error or a file changed underneath: no digest then.
    if (digest.size != file.SizeAtOpen()) {
        reason = "it changed size while it was read, or reading it failed";
        return std::nullopt;
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), hash, &length);
    static const char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        digest.sha256 += kHex[hash[i] >> 4];
        digest.sha256 += kHex[hash[i] & 15];
    }
    return digest;
}

}  // namespace meshmark::registry
