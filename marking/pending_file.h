// A file that reaches its name only once it has been checked. Until then the
// target, and the input it may replace, are untouched; a refusal or a failed
// check removes it.
//
// On Linux it is an unnamed file in the target's folder (O_TMPFILE), named
// only by Commit: a run that is killed or crashes leaves nothing behind.
// Where the folder's file system has no unnamed files, and on Windows, it is
// a hidden file beside the target whose name tells its owner:
// ".NAME.meshmark-PID-HOST-UNIQUE.EXT". Create first removes the files of
// that form beside the same target that processes of this host which no
// longer run left there; no other file is ever removed.
#pragma once

#include <cstdio>
#include <string>

namespace meshmark {

class PendingFile {
public:
    // `target`: the UTF-8 path the file is meant for. A hidden name ends in
    // `ending` (a dot and three bytes), by default a dot and the target's
    // last three bytes, so that it is read with the reader the target will be
    // read with.
    explicit PendingFile(const std::string& target, const std::string& ending = "");
    ~PendingFile();  // removes the file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the file, empty, for stream(). Refuses a target that cannot be
    // replaced as a write to it would replace it: a read-only file, one the
    // caller may not write, or one whose owner and group the replacement
    // could not keep. The reason when it refuses or cannot create the file.
    bool Create(std::string& reason);

    // The path to read the file by (on Linux /proc/self/fd/N for an unnamed
    // file, so it does not end in the target's type). Before Create, the
    // hidden name, for a writer that creates the file itself.
    const std::string& path() const { return path_; }

    // The binary stream that writes the file, once created.
    std::FILE* stream() const { return stream_; }

    // Replaces the file's contents with `bytes` and finishes it.
    bool Write(const std::string& bytes, std::string& reason);

    // Flushes what was written through stream() to the disk and checks that
    // all of it arrived: a full disk is told here, not by a short file.
    bool Finish(std::string& reason);

    // Gives the file the target's name, replacing any file there (keeping its
    // permissions); the reason when that fails.
    bool Commit(std::string& reason);

private:
    std::string target_, named_, path_;
    std::FILE* stream_ = nullptr;
    bool unnamed_ = false;
    bool committed_ = false;
};

// The hidden name a pending file for `target` gets in this process (the
// folder's path is not part of it), and whether `name` is such a name of a
// process of this host that no longer runs.
std::string PendingFileName(const std::string& targetName, const std::string& ending);
bool IsStalePendingFileName(const std::string& targetName, const std::string& name);

}  // namespace meshmark
