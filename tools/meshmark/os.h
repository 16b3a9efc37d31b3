// What the meshmark program needs from the operating system, and nothing
// else of it: its arguments, its own file, a private temporary folder,
// Ctrl-C and termination signals, the terminal, child processes, and
// handing over to another program.
// os_posix.cpp and os_windows.cpp implement it; everything else in the
// program is portable.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace meshmark::cli {

// The command line as UTF-8, the program's name first. On Windows it is read
// from the UTF-16 command line, because `argv` holds it in the ANSI code page,
// which cannot name every file. Throws std::runtime_error for an argument that
// is not valid UTF-16.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The running program's file.
std::filesystem::path SelfExecutable();

// A new, empty folder in the system's temporary folder, named for meshmark,
// that only this user may enter; its path is absolute even where TMPDIR (TMP
// on Windows) is relative, since children work in other folders. An empty
// TMPDIR, or one that names no folder, gives way to the platform's default.
// Throws TemporaryFolderError, naming the folders tried, when none can be made.
struct TemporaryFolderError : std::system_error {
    using std::system_error::system_error;
};
std::filesystem::path MakeTemporaryFolder();

// Whether stderr is a terminal (on Windows, a console).
bool StderrIsTerminal();
// Blanks the line of stderr's terminal that the cursor is on, whose first
// `columns` columns were written, and returns to its start.
void ClearStderrLine(std::size_t columns);

// While a guard lives, Ctrl-C (on POSIX SIGINT, SIGTERM and SIGHUP, whoever
// sends them) sets Interrupted() instead of ending the program, which then
// stops its children (Children::Stop) and cleans up. One guard at a time.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};
bool Interrupted();
// The conventional exit status after an interruption: 128 plus the signal's
// number (130 for SIGINT and Ctrl-C, 143 for SIGTERM, 129 for SIGHUP).
int InterruptedStatus();

struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // UTF-8, after the program's own name
    std::filesystem::path directory;     // its working directory, absolute
    // Created or truncated, and given to the child as stdout and stderr;
    // relative paths are the caller's; empty ones, the null device. Stdin is
    // the null device.
    std::filesystem::path output;
    std::filesystem::path errors;
    // Whether the child gets a channel to the program: a connection apart
    // from its streams (which the code it runs may write to), named by one
    // more argument after `arguments`, for ParentChannel.
    bool channel = false;
};

struct ChildEnd {
    std::optional<int> status;  // the exit status, when the child exited
    // "ended with status 3", "was killed by signal 11 (Segmentation fault)",
    // "ended by exception 0xC0000005 (access violation)".
    std::string description;
};

// The running children of the program, each known by a tag of the caller's.
// A child ends when the program does, however the program ends, killed
// included (on Linux by PR_SET_PDEATHSIG, on Windows by a job object).
class Children {
public:
    using Clock = std::chrono::steady_clock;
    using Ended = std::pair<std::size_t, ChildEnd>;
    // What a child had to say: a line it wrote to its channel, or its end,
    // which comes after every line it wrote.
    struct Heard {
        std::size_t tag;
        std::optional<std::string> line;  // without its newline
        ChildEnd end;                     // when there is no line
    };

    Children();
    ~Children();  // ends children still running, without waiting for them
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    // Starts a child; the reason when it cannot be started.
    std::optional<std::string> Start(std::size_t tag, const ChildCommand& command);
    std::size_t Running() const;
    // Waits for any running child to end: its tag and how it ended. Throws
    // std::system_error when waiting fails.
    Ended WaitAny();
    // The same, but gives up at `deadline`, and at once when Interrupted():
    // then nothing.
    // Lines from channels are passed over.
    std::optional<Ended> WaitAnyUntil(Clock::time_point deadline);
    // The same, but a line from a child's channel comes back too.
    std::optional<Heard> ListenUntil(Clock::time_point deadline);
    // Writes `line` and a newline to the child's channel. False when the
    // child can no longer read it (it ended, or is ending).
    bool Send(std::size_t tag, const std::string& line);
    // Ends the child at once; it still has to be waited for.
    void Kill(std::size_t tag);
    // Passes the interruption on to every running child (the signal received;
    // on Windows, where the console gives Ctrl-C to children too, ends them)
    // and waits until all have ended, killing those still running after a
    // few seconds.
    void Stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The child's side of its channel (ChildCommand::channel), from the name
// that its last argument holds. Throws std::runtime_error when the name
// names no channel.
class ParentChannel {
public:
    explicit ParentChannel(const std::string& name);
    ~ParentChannel();
    ParentChannel(const ParentChannel&) = delete;
    ParentChannel& operator=(const ParentChannel&) = delete;

    // The next line the program sent, without its newline; none once the
    // program closed the channel or ended.
    std::optional<std::string> ReadLine();
    // Throws std::system_error when the program cannot be told.
    void WriteLine(const std::string& line);

private:
    // Up to `room` bytes as they come; 0 once the channel is closed, < 0 on a failure.
    std::ptrdiff_t Receive(char* into, std::size_t room);

    std::intptr_t handle_;  // a file descriptor, or on Windows a HANDLE
    std::string buffer_;    // read beyond the line returned
};

// Sets a variable of the program's environment, which the programs it runs
// inherit (UTF-8 on Windows too).
void SetEnvironment(const std::string& name, const std::string& value);

// Runs `program`, looked for on PATH when it names no folder, with `arguments`
// (UTF-8, after the program's own name) in this program's place. On POSIX it
// replaces this process, which keeps its id, its terminal and its signals,
// and returns only when it cannot start. Windows has no such call: there it
// waits for the program, which gets Ctrl-C from the console as this one does,
// and returns its exit status. Throws std::system_error when it cannot start.
int RunInPlace(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace meshmark::cli
