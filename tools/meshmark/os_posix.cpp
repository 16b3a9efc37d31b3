/*
 * Runs child processes and handles signals, temporary folders and the terminal with POSIX calls.
 * Children::Start forks, learns through a pipe whether exec worked, and records the child by its
 * process id. The waiting methods all go through State::WaitUntil, which reaps children, reads
 * their channels and hands out lines and ends from one queue. Signal handlers only set a flag or
 * break off a wait, so the work is done in ordinary code. Interrupted() can turn true only while
 * an InterruptGuard has its handlers installed.
 */
#include "tools/meshmark/os.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace meshmark::cli {
namespace {

const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler may write a volatile sig_atomic_t, but little else. A later signal overwrites an
// earlier one.
volatile std::sig_atomic_t gInterrupted = 0;  // the signal received, 0 before any
void OnInterrupt(int signal) { gInterrupted = signal; }
void OnChildEnded(int) {}  // only wakes a waiting pselect

// The actions to restore, by index in kInterruptSignals. There is one set, so a second guard
// inside the first would overwrite the original actions with the first guard's.
struct sigaction gPrevious[3] {};

// Expects a status from waitpid without WUNTRACED, so the child has either exited or been killed.
// After a signal `status` stays empty and only the description tells what happened.
ChildEnd EndOf(int status) {
    ChildEnd end;
    if (WIFSIGNALED(status)) {
        end.description = "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                          strsignal(WTERMSIG(status)) + ")";
    } else {
        end.status = WEXITSTATUS(status);
        end.description = "ended with status " + std::to_string(WEXITSTATUS(status));
    }
    return end;
}

// What went wrong in a child between fork and exec, sent back through a pipe.
struct StartFailure {
    int step;  // index into kStartSteps
    int error;
};
// Start appends a path from its `names` array, which must keep this order. Step 3 with the folder
// /x reads "cannot enter /x: " and then the system's reason.
const char* const kStartSteps[] = {"cannot open the null device", "cannot create ", "cannot create ",
                                   "cannot enter ", "cannot run ", "cannot pass the channel"};

// Runs in the child between fork and exec, so it keeps to async-signal-safe calls and takes C
// strings made beforehand. A failure goes to the parent through `report`; _exit then leaves
// without flushing stdio buffers copied from the parent.
void Redirect(int target, const char* path, int flags, int step, int report) {
    const int file = open(path, flags, 0644);
    if (file < 0 || dup2(file, target) < 0) {
        const StartFailure failure{step, errno};
        (void)!write(report, &failure, sizeof failure);
        _exit(127);
    }
    close(file);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path SelfExecutable() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "cannot find the meshmark program itself");
    return self;
}

std::filesystem::path MakeTemporaryFolder() {
    std::vector<std::filesystem::path> folders;
    const char* variable = std::getenv("TMPDIR");
    std::error_code error;
    if (variable != nullptr && *variable != '\0' && std::filesystem::is_directory(variable, error)) {
        folders.emplace_back(variable);
    }
    for (const char* fallback : {P_tmpdir, "/tmp"}) {
        // Skips a folder equal to the one just added: with TMPDIR and P_tmpdir both /tmp, the list
        // holds it once.
        if (folders.empty() || folders.back() != fallback) folders.emplace_back(fallback);
    }
    std::string tried;
    int reason = 0;
    for (const std::filesystem::path& folder : folders) {
        std::string pattern = std::filesystem::absolute(folder / "meshmark-XXXXXX", error).string();
        // mkdtemp writes the chosen name over the X's in `pattern`, which is why the string is not
        // const, and creates the folder with mode 0700.
        if (!error && mkdtemp(pattern.data()) != nullptr) return pattern;
        // The exception carries the last folder's reason, while its text lists every folder tried.
        reason = error ? error.value() : errno;
        tried += (tried.empty() ? "" : ", ") + folder.string();
    }
    throw TemporaryFolderError(reason, std::generic_category(), "cannot make a temporary folder in " + tried);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// The carriage return goes to the start of the line and the escape sequence erases to its end, so
// the column count is not needed.
void ClearStderrLine(std::size_t) { std::fputs("\r\033[K", stderr); }

InterruptGuard::InterruptGuard() {
    // Forgets an interruption from an earlier guard, before the new handlers can record one.
    gInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // sa_flags is 0, so without SA_RESTART these signals can make a blocking call fail with EINTR,
    // which the loops around read, recv and send retry.
    for (int i = 0; i < 3; ++i) sigaction(kInterruptSignals[i], &action, &gPrevious[i]);
}

InterruptGuard::~InterruptGuard() {
    for (int i = 0; i < 3; ++i) sigaction(kInterruptSignals[i], &gPrevious[i], nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

// Before any signal this answers as for SIGINT: 128 + 2 = 130.
int InterruptedStatus() { return 128 + (gInterrupted != 0 ? gInterrupted : SIGINT); }

// A child is in `children` until it is reaped; then its end moves to `heard` and is counted in
// `endsHeard` until a wait hands it out. Both counts together make up Running().
struct Children::State {
    struct Child {
        std::size_t tag;
        int channel = -1;     // the program's end of the child's channel; -1 for none, or once it is closed
        std::string partial;  // read from the channel beyond its last newline
    };
    std::map<pid_t, Child> children;
    std::deque<Heard> heard;  // lines, and ends after their lines, not handed out yet
    std::size_t endsHeard = 0;  // ends among them
    struct sigaction previousChild {};

    // Takes what the channel holds now, complete lines into `heard`; closes
    // it at its end.
    void Drain(Child& child) {
        char buffer[65536];
        while (child.channel >= 0) {
            // MSG_DONTWAIT makes an empty channel return EAGAIN instead of blocking the program on
            // one child.
            const ssize_t got = recv(child.channel, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got <= 0) {  // its end, or a channel broken: a child gone
                close(child.channel);
                child.channel = -1;
                return;
            }
            child.partial.append(buffer, static_cast<std::size_t>(got));
            std::size_t start = 0;
            // With "a\nb\nc" in `partial`, the lines "a" and "b" are queued and "c" stays until
            // the rest of its line arrives.
            for (std::size_t end; (end = child.partial.find('\n', start)) != std::string::npos; start = end + 1) {
                heard.push_back(Heard{child.tag, child.partial.substr(start, end - start), {}});
            }
            child.partial.erase(0, start);
        }
    }

    // Waits until a child writes a line or ends, `deadline` passes or (when
    // `interruptible`) an interruption arrives. The signals that end the wait
    // are blocked outside ppoll, so none can slip in between the checks and
    // the wait.
    std::optional<Heard> WaitUntil(Clock::time_point deadline, bool interruptible) {
        sigset_t wake, previous;
        sigemptyset(&wake);
        sigaddset(&wake, SIGCHLD);
        for (const int signal : kInterruptSignals) sigaddset(&wake, signal);
        pthread_sigmask(SIG_BLOCK, &wake, &previous);
        // The caller's mask with the waking signals let through; only ppoll uses it.
        sigset_t during = previous;
        sigdelset(&during, SIGCHLD);
        for (const int signal : kInterruptSignals) sigdelset(&during, signal);
        // Puts the caller's mask back on every way out, the exception included.
        struct Restore {
            sigset_t* mask;
            ~Restore() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
        } restore{&previous};
        std::vector<pollfd> channels;
        while (!children.empty() || !heard.empty()) {
            // What is queued goes out first, one item a call, even when the deadline has passed or
            // an interruption has come.
            if (!heard.empty()) {
                Heard next = std::move(heard.front());
                heard.pop_front();
                if (!next.line) --endsHeard;
                return next;
            }
            int status = 0;
            // WNOHANG makes this a check: 0 means that no child has ended yet. The -1 takes in
            // children of this process that Start did not make, which are reaped and passed over.
            const pid_t pid = waitpid(-1, &status, WNOHANG);
            if (pid < 0 && errno != EINTR) {
                throw std::system_error(errno, std::generic_category(), "waiting for a child process");
            }
            if (pid > 0) {
                const auto child = children.find(pid);
                if (child == children.end()) continue;  // not one of ours
                Drain(child->second);  // all it wrote is there: it is gone
                // Drain also stops when the channel is merely empty, as when a process the child
                // started still holds the other end; the descriptor would then leak.
                if (child->second.channel >= 0) close(child->second.channel);
                // Queued after Drain has queued the child's lines, so that its end comes last.
                heard.push_back(Heard{child->second.tag, std::nullopt, EndOf(status)});
                ++endsHeard;
                children.erase(child);
                continue;
            }
            // Interruption and deadline are looked at only after waitpid has found nothing, so a
            // call whose deadline has passed still returns a child that has already ended.
            if (interruptible && Interrupted()) break;
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) break;
            // A far deadline such as time_point::max() is waited for in rounds of at most 60
            // seconds, which keeps the timeout small enough for a timespec.
            const auto wait = std::min<Clock::duration>(left, std::chrono::seconds(60));
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
            // With 2.5 seconds left this is 2 seconds and 500000000 nanoseconds.
            const timespec timeout{static_cast<time_t>(seconds.count()),
                                   static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
            channels.clear();
            for (const auto& [id, child] : children) {
                if (child.channel >= 0) channels.push_back(pollfd{child.channel, POLLIN, 0});
            }
            // ppoll changes the mask and starts waiting in one step, so a signal blocked until now
            // ends the wait at once. After a timeout or a signal the loop goes round and makes its
            // checks again.
            if (ppoll(channels.data(), channels.size(), &timeout, &during) > 0) {
                for (auto& [id, child] : children) {
                    const auto polled = std::find_if(channels.begin(), channels.end(),
                                                     [&](const pollfd& p) { return p.fd == child.channel; });
                    // Tests for any event, not just POLLIN: a hang-up is reported without being
                    // asked for, and Drain has to see it to close the channel.
                    if (polled != channels.end() && polled->revents != 0) Drain(child);
                }
            }
        }
        return std::nullopt;
    }
};

Children::Children() : state_(std::make_unique<State>()) {
    struct sigaction action {};
    action.sa_handler = OnChildEnded;
    // SIGCHLD is ignored by default and would not end a wait, hence the handler. SA_RESTART spares
    // other system calls, while ppoll returns EINTR regardless; SA_NOCLDSTOP leaves out children
    // that merely stop.
    action.sa_flags = SA_NOCLDSTOP | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &state_->previousChild);
}

Children::~Children() {
    for (const auto& [pid, child] : state_->children) {
        kill(pid, SIGKILL);
        // Reaps the killed child, so that it does not stay behind as a zombie.
        waitpid(pid, nullptr, 0);
        if (child.channel >= 0) close(child.channel);
    }
    sigaction(SIGCHLD, &state_->previousChild, nullptr);
}

// A child whose end is still queued counts as running, so a caller that waits while this is above
// 0 gets every end: two alive and one end queued make 3.
std::size_t Children::Running() const { return state_->children.size() + state_->endsHeard; }

// fork and exec rather than posix_spawn: only a child can ask to die with its
// parent.
std::optional<std::string> Children::Start(std::size_t tag, const ChildCommand& command) {
    // Everything the child needs is made before fork: between fork and exec
    // only async-signal-safe calls are allowed.
    std::vector<std::string> arguments = {command.program.string()};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    // A socket rather than a pipe each way: writing to a child gone raises no SIGPIPE.
    int channel[2] = {-1, -1};
    if (command.channel) {
        // Close-on-exec on both ends keeps other children from inheriting them; this child clears
        // the flag on its own end just before exec.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return std::string(std::strerror(errno));
        // fork keeps descriptor numbers, so the child finds its end under this one. ParentChannel
        // reads it from the last argument.
        arguments.push_back(std::to_string(channel[1]));
    }
    const auto closeChannel = [&] {
        for (const int end : channel) {
            if (end >= 0) close(end);
        }
    };
    std::vector<char*> argv;
    // These pointers lead into the strings of `arguments`, which must not change from here on.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string output = command.output.empty() ? "/dev/null" : command.output.string();
    const std::string errors = command.errors.empty() ? "/dev/null" : command.errors.string();
    const std::string directory = command.directory.string(), program = command.program.string();

    int report[2];
    // A successful exec closes the write end through O_CLOEXEC, and the parent reads end of file.
    // A failed step sends a StartFailure instead, so Start can tell the two apart without a
    // timeout.
    if (pipe2(report, O_CLOEXEC) != 0) {
        // Saved first, because the calls to close may change errno.
        const int error = errno;
        closeChannel();
        return std::string(std::strerror(error));
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        closeChannel();
        return std::string(std::strerror(error));
    }
    if (pid == 0) {
#ifdef __linux__
        // The parent may have died before the request: then it is too late.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
#endif
        // Ignored signals and the signal mask outlive exec, so without this the child could start
        // deaf to an interruption or to the end of its own children.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (const int signal : kInterruptSignals) sigaction(signal, &standard, nullptr);
        sigaction(SIGCHLD, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        // The streams are opened before chdir, so relative output paths are resolved in the
        // caller's folder, not in the child's.
        Redirect(STDIN_FILENO, "/dev/null", O_RDONLY, 0, report[1]);
        Redirect(STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1, report[1]);
        Redirect(STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2, report[1]);
        // Its end of the channel, and only that, outlives exec.
        if (channel[1] >= 0 && fcntl(channel[1], F_SETFD, 0) != 0) {
            const StartFailure failure{5, errno};
            (void)!write(report[1], &failure, sizeof failure);
            _exit(127);
        }
        // Step 3 stands unless chdir succeeds, then 4. execv returns only when it fails, so errno
        // below belongs to the step named.
        StartFailure failure{3, 0};
        if (chdir(directory.c_str()) == 0) {
            failure.step = 4;
            execv(program.c_str(), argv.data());
        }
        failure.error = errno;
        (void)!write(report[1], &failure, sizeof failure);
        _exit(127);
    }
    // The parent must give up its copies of the child's ends: with the pipe's write end open the
    // read below would never see end of file, and with the channel's open the child's exit would
    // not close it.
    close(report[1]);
    if (channel[1] >= 0) close(channel[1]);
    // Keeps closeChannel from closing this descriptor a second time.
    channel[1] = -1;
    StartFailure failure{};
    ssize_t got = 0;
    do got = read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    // A whole record means the program never ran: the child is reaped here and not recorded, so no
    // wait will report it.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        waitpid(pid, nullptr, 0);
        closeChannel();
        const std::string names[] = {"", output, errors, directory, program, ""};
        return kStartSteps[failure.step] + names[failure.step] + ": " + std::strerror(failure.error);
    }
    // From here the State owns the program's end of the channel and closes it.
    state_->children[pid] = State::Child{tag, channel[0], {}};
    return std::nullopt;
}

Children::Ended Children::WaitAny() {
    for (;;) {
        // Without a deadline the wait gives up only when no child is left.
        std::optional<Heard> heard = state_->WaitUntil(Clock::time_point::max(), false);
        if (!heard) throw std::system_error(ECHILD, std::generic_category(), "waiting for a child process");
        // Lines are dropped here; only an end is returned.
        if (!heard->line) return Ended{heard->tag, std::move(heard->end)};
    }
}

std::optional<Children::Ended> Children::WaitAnyUntil(Clock::time_point deadline) {
    for (;;) {
        // The deadline is a point in time, so lines passed over do not lengthen the wait.
        std::optional<Heard> heard = state_->WaitUntil(deadline, true);
        if (!heard) return std::nullopt;
        if (!heard->line) return Ended{heard->tag, std::move(heard->end)};
    }
}

std::optional<Children::Heard> Children::ListenUntil(Clock::time_point deadline) {
    return state_->WaitUntil(deadline, true);
}

bool Children::Send(std::size_t tag, const std::string& line) {
    const std::string text = line + '\n';
    for (const auto& [pid, child] : state_->children) {
        if (child.tag != tag || child.channel < 0) continue;
        for (std::size_t sent = 0; sent < text.size();) {
            // send may take only part of the text, so the loop goes on from `sent`. MSG_NOSIGNAL
            // turns writing to a closed channel into an error, and thus into false, instead of
            // SIGPIPE.
            const ssize_t done = send(child.channel, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) return false;
            sent += static_cast<std::size_t>(done);
        }
        return true;
    }
    return false;
}

void Children::Kill(std::size_t tag) {
    for (const auto& [pid, child] : state_->children) {
        if (child.tag == tag) kill(pid, SIGKILL);
    }
}

void Children::Stop() {
    // Without an interruption the children get SIGTERM.
    const int signal = gInterrupted != 0 ? static_cast<int>(gInterrupted) : SIGTERM;
    for (const auto& [pid, child] : state_->children) kill(pid, signal);
    const Clock::time_point grace = Clock::now() + std::chrono::seconds(5);
    while (!state_->children.empty()) {
        // The wait is not interruptible, because Interrupted() is usually true already and would
        // end it at once. Each round takes one line or end; when nothing comes and the 5 seconds
        // are over, the remaining children are killed and reaped.
        if (!state_->WaitUntil(grace, false) && Clock::now() >= grace) {
            for (const auto& [pid, child] : state_->children) kill(pid, SIGKILL);
            while (!state_->children.empty()) state_->WaitUntil(Clock::time_point::max(), false);
        }
    }
    // Drops lines and ends not handed out, so Running() is 0 afterwards.
    state_->heard.clear();
    state_->endsHeard = 0;
}

ParentChannel::ParentChannel(const std::string& name) : handle_(-1) {
    // Fewer than 10 digits keep std::stoi in range: the largest, 999999999, fits a 32-bit int.
    const bool digits = !name.empty() && name.size() < 10 &&
                        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int descriptor = digits ? std::stoi(name) : -1;
    int type = 0;
    socklen_t size = sizeof type;
    // A number alone proves nothing, so the descriptor must be an open stream socket, as Start's
    // socketpair makes.
    if (descriptor < 0 || getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
        throw std::runtime_error("no channel to the program: " + name);
    }
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);  // not for a program this one may run
    handle_ = descriptor;
}

ParentChannel::~ParentChannel() { close(static_cast<int>(handle_)); }

std::ptrdiff_t ParentChannel::Receive(char* into, std::size_t room) {
    for (;;) {
        const ssize_t got = recv(static_cast<int>(handle_), into, room, 0);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

void ParentChannel::WriteLine(const std::string& line) {
    const std::string text = line + '\n';
    for (std::size_t sent = 0; sent < text.size();) {
        // Sends in pieces as Children::Send does, but a program that is gone is an exception here.
        const ssize_t done = send(static_cast<int>(handle_), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) throw std::system_error(errno, std::generic_category(), "cannot answer the program");
        sent += static_cast<std::size_t>(done);
    }
}

void SetEnvironment(const std::string& name, const std::string& value) {
    // The 1 replaces a value already set.
    if (setenv(name.c_str(), value.c_str(), 1) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot set " + name);
    }
}

int RunInPlace(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // On success execvp does not return, so the throw below is reached only when the program
    // cannot start.
    execvp(program.c_str(), argv.data());
    throw std::system_error(errno, std::generic_category(), "cannot run " + program);
}

}  // namespace meshmark::cli
