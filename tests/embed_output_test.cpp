// What `meshmark embed` leaves beside its target whatever happens to it: a
// run killed or stopped by a signal while its output is unverified leaves no
// file, a full disk is a write failure in every format, and a replaced file
// keeps its owner, group and permissions, or is refused as a write would be.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/watermark_text.h"
#include "cli_run.h"
#include "decode/code_word.h"
#include "marking/mesh_writer.h"
#include "marking/pending_file.h"
#include "marking/sample_mesh.h"
#include "work_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

namespace {

namespace fs = std::filesystem;
using meshmark::MeshFormat;
using meshmark::testing::Meshmark;
using meshmark::testing::Outcome;
using meshmark::testing::ReadBytes;
using meshmark::testing::WorkDir;
using meshmark::testing::WriteBytes;

#ifndef _WIN32
const std::string kBits = meshmark::TextToBits("kept safe");

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

#endif

#ifdef __linux__
// The program started with `arguments`, its output thrown away.
pid_t StartMeshmark(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {MESHMARK_TEST_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits until the process holds a file of `folder` open that has bytes in
// it, named or not: its output, written and not yet verified. False when it
// ends first.
bool AwaitUnverifiedOutput(pid_t pid, const fs::path& folder) {
    const std::string prefix = fs::canonical(folder).string() + "/";
    const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (fs::directory_iterator entry(descriptors, error), end; !error && entry != end; entry.increment(error)) {
            std::error_code ignored;
            const std::string target = fs::read_symlink(entry->path(), ignored).string();
            struct stat info {};
            if (target.rfind(prefix, 0) == 0 && stat(entry->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_size > 0) {
                return true;
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

int WaitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Killed outright, or stopped by a signal, while the marked file is being
// written or read back: nothing beside the target, and no target.
TEST(EmbedOutput, ARunEndedWhileItsOutputIsUnverifiedLeavesNothing) {
    WorkDir dir;
    WriteBytes("notes.txt", "the user's");
    const std::pair<int, int> cases[] = {{SIGKILL, -1}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGINT, 130}};
    for (const auto& [signal, status] : cases) {
        const pid_t pid = StartMeshmark({"embed", "--sample", "1000000", "big.ply", "--bits", kBits});
        ASSERT_GT(pid, 0);
        const bool caught = AwaitUnverifiedOutput(pid, dir.path());
        kill(pid, signal);
        const int ended = WaitFor(pid);
        ASSERT_TRUE(caught) << "the run ended before its output had bytes";
        if (status < 0) {
            EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL) << ended;
        } else {
            EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == status) << signal << ": " << ended;
        }
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"notes.txt"}) << "signal " << signal;
    }
}
#endif

#ifndef _WIN32
// Hidden files beside the target are those of runs that could not make an
// unnamed file; a run removes those of dead processes of this host, and
// nothing else.
TEST(EmbedOutput, SweepsOnlyThePendingFilesOfDeadProcesses) {
    WorkDir dir;
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    WaitFor(dead);
    // A name of this process, and the same name of the dead one.
    const std::string live = meshmark::PendingFileName("out.ply", ".ply");
    const std::string own = std::to_string(getpid());
    std::string stale = live;
    stale.replace(stale.find(own), own.size(), std::to_string(dead));
    std::string otherTarget = stale;
    otherTarget.replace(0, 8, ".in.ply");
    std::string otherHost = stale;
    otherHost.insert(otherHost.find('-', otherHost.find(std::to_string(dead))) + 1, "elsewhere");
    const std::vector<std::string> kept = {
        live,                            // a running process's
        otherTarget,                     // beside another target
        otherHost,                       // of a process of another host
        stale.substr(1),                 // not hidden: a user's
        stale + "~",                     // a user's copy
        ".out.ply.meshmark-notes.ply",  // a user's
    };
    for (const std::string& name : kept) WriteBytes(name, "x");
    WriteBytes(stale, "left by a crash");
    fs::create_directory(stale.substr(0, stale.size() - 4) + ".obj");  // a folder of that form is not a file
    std::vector<std::string> expected = kept;
    expected.push_back(stale.substr(0, stale.size() - 4) + ".obj");

    const Outcome run = Meshmark({"embed", "--sample", "44100", "out.ply", "--bits", kBits});
    ASSERT_EQ(run.status, 0) << run.err;
    expected.push_back("out.ply");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.path()), expected);
}
#endif

#ifdef __linux__
// A tmpfs of `bytes` on `folder` for the test's lifetime, where root may mount one.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, std::uintmax_t bytes) : folder_(folder) {
        fs::create_directory(folder);
        const std::string size = "size=" + std::to_string(bytes);
        mounted_ = geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
        if (!mounted_) problem_ = geteuid() == 0 ? std::string("mount: ") + std::strerror(errno) : "not root";
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    const std::string& problem() const { return problem_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string problem_;
};

struct FormatCase {
    const char* name;  // the model's file name
    MeshFormat format;
    bool ascii;
};

const FormatCase kFormats[] = {
    {"model.obj", MeshFormat::Obj, false},
    {"model.stl", MeshFormat::StlAscii, true},
    {"model.stl", MeshFormat::StlBinary, false},
    {"model.ply", MeshFormat::PlyAscii, true},
    {"model.ply", MeshFormat::PlyBinary, false},
};

// Writing in place needs room for a second copy; a conversion's output needs
// more than the disk holds. Either way: exit 8 with the reason, never 9, and
// the disk holds what it held.
TEST(EmbedOutput, AFullDiskIsAWriteFailureInEveryFormat) {
    WorkDir dir;
    const auto mesh = meshmark::MakeSampleMesh(44100);
    for (const FormatCase& c : kFormats) {
        const std::string label = std::string(c.name) + (c.ascii ? " (text)" : "");
        const fs::path model = dir.path() / "models" / c.name;
        fs::create_directories(model.parent_path());
        ASSERT_TRUE(meshmark::WriteMesh(mesh, model.string(), c.format));
        const std::string bytes = ReadBytes(model);

        // In place.
        {
            const SmallDisk disk(dir.path() / "full", bytes.size() + bytes.size() / 2);
            if (!disk.problem().empty()) GTEST_SKIP() << "needs a tmpfs of its own: " << disk.problem();
            const fs::path inPlace = dir.path() / "full" / c.name;
            WriteBytes(inPlace, bytes);
            const Outcome run = Meshmark({"embed", "--in-place", inPlace.string(), "--bits", kBits});
            EXPECT_EQ(run.status, 8) << label << ": " << run.err;
            EXPECT_NE(run.err.find("cannot write " + inPlace.string() + ": No space left on device"), std::string::npos)
                << label << ": " << run.err;
            EXPECT_EQ(ReadBytes(inPlace), bytes) << label;
            EXPECT_EQ(Names(inPlace.parent_path()), std::vector<std::string>{c.name}) << label;
        }
        // Converted: each format from a model of another type.
        {
            const SmallDisk disk(dir.path() / "full", 64 * 1024);
            const fs::path input = dir.path() / "models" / (c.format == MeshFormat::Obj ? "other.ply" : "other.obj");
            if (!fs::exists(input)) {
                ASSERT_TRUE(meshmark::WriteMesh(mesh, input.string(), c.format == MeshFormat::Obj ? MeshFormat::PlyBinary
                                                                                                 : MeshFormat::Obj));
            }
            const fs::path output = dir.path() / "full" / c.name;
            std::vector<std::string> arguments = {"embed", input.string(), output.string(), "--bits", kBits};
            if (c.ascii) arguments.push_back("--ascii");
            const Outcome run = Meshmark(arguments);
            EXPECT_EQ(run.status, 8) << label << " converted: " << run.err;
            EXPECT_NE(run.err.find("cannot write " + output.string() + ": No space left on device"), std::string::npos)
                << label << " converted: " << run.err;
            EXPECT_EQ(Names(output.parent_path()), std::vector<std::string>{}) << label << " converted";
        }
        fs::remove(model);
    }
}

// As root, whose writes no mode refuses, and as another user: a replaced file
// keeps its owner, group and mode, and a file that could not keep them, or
// that a write would not be allowed to change, is refused (8) and untouched.
TEST(EmbedOutput, ReplacingAFileKeepsItsOwnerAndModeOrRefuses) {
    WorkDir dir;
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
    // Another user needs setpriv to run as, and a way to the program and here.
    auto reachable = [](fs::path path) {
        for (path = fs::absolute(path); path.has_relative_path(); path = path.parent_path()) {
            if ((fs::status(path).permissions() & fs::perms::others_exec) == fs::perms::none) return false;
        }
        return true;
    };
    const bool setpriv = fs::exists("/usr/bin/setpriv") && reachable(fs::path(MESHMARK_TEST_PROGRAM).parent_path()) &&
                         reachable(dir.path().parent_path());
    fs::permissions(dir.path(), fs::perms::all);  // the other user makes files here too
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::MakeSampleMesh(44100), "model.ply", MeshFormat::PlyBinary));
    const std::string bytes = ReadBytes("model.ply");
    constexpr uid_t kUser = 61001, kOther = 61002;
    struct Case {
        const char* label;
        uid_t caller;  // 0: root
        uid_t owner;
        mode_t mode;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {"another's file, replaced by root", 0, kOther, 0640, 0, ""},
        {"a read-only file", 0, 0, 0444, 8, "it is read-only"},
        {"another's file the caller may write", kUser, kOther, 0666, 8, "could not keep its owner and group"},
        {"another's file the caller may not write", kUser, kOther, 0644, 8, "Permission denied"},
        {"the caller's own file", kUser, kUser, 0604, 0, ""},
    };
    for (const Case& c : cases) {
        if (c.caller != 0 && !setpriv) {
            std::cout << "skipped (another user cannot run the program here): " << c.label << "\n";
            continue;
        }
        WriteBytes("target.ply", bytes);
        ASSERT_EQ(chown("target.ply", c.owner, c.owner), 0);
        ASSERT_EQ(chmod("target.ply", c.mode), 0);
        std::vector<std::string> arguments = {"embed", "--in-place", "target.ply", "--bits", kBits};
        if (c.caller != 0) {
            const std::string id = std::to_string(c.caller);
            arguments.insert(arguments.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups", MESHMARK_TEST_PROGRAM});
        }
        meshmark::cli::ChildCommand command;
        command.program = c.caller != 0 ? fs::path("/usr/bin/setpriv") : fs::path(MESHMARK_TEST_PROGRAM);
        command.arguments = arguments;
        command.directory = fs::current_path();
        command.output = "out.txt";
        command.errors = "err.txt";
        meshmark::cli::Children children;
        ASSERT_FALSE(children.Start(0, command));
        const int status = children.WaitAny().second.status.value_or(-1);
        const std::string err = ReadBytes("err.txt");
        EXPECT_EQ(status, c.status) << c.label << ": " << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.label << ": " << err;
        struct stat info {};
        ASSERT_EQ(stat("target.ply", &info), 0);
        EXPECT_EQ(info.st_uid, c.owner) << c.label;
        EXPECT_EQ(info.st_gid, c.owner) << c.label;
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.label;
        EXPECT_EQ(ReadBytes("target.ply") == bytes, c.status != 0) << c.label;
        fs::remove("out.txt");
        fs::remove("err.txt");
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"model.ply", "target.ply"})) << c.label;
    }
}
#endif

}  // namespace
