// A file that reaches its name only once it has been checked: written under
// a temporary name beside its target (so the rename stays on one file
// system), then renamed onto the target. Until then the target, and the
// input it may replace, are untouched; a refusal or failed check removes it.
#pragma once

#include <string>

namespace meshmark {

class PendingFile {
public:
    // `target`: the UTF-8 path the file is meant for. The temporary name ends
    // in `ending`, by default a dot and the target's last three bytes.
    explicit PendingFile(const std::string& target, const std::string& ending = "");
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The temporary file's path. By default it ends in the target's last
    // three bytes, so that it is read with the reader the target will be read
    // with.
    const std::string& path() const { return path_; }

    // Writes `bytes` as the whole file; the reason when that fails.
    bool Write(const std::string& bytes, std::string& reason);
    // Renames the file onto the target; the reason when that fails.
    bool Commit(std::string& reason);

private:
    std::string target_, path_;
    bool committed_ = false;
};

}  // namespace meshmark
