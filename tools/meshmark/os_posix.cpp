#include "tools/meshmark/os.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace meshmark::cli {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

struct sigaction gPreviousInt {};
struct sigaction gPreviousTerm {};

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

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path SelfExecutable() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "cannot find the meshmark program itself");
    return self;
}

std::filesystem::path MakeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "meshmark-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
    }
    return pattern;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ClearStderrLine(std::size_t) { std::fputs("\r\033[K", stderr); }

InterruptGuard::InterruptGuard() {
    gInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &gPreviousInt);
    sigaction(SIGTERM, &action, &gPreviousTerm);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

struct Children::State {
    std::map<pid_t, std::size_t> tags;
};

Children::Children() : state_(std::make_unique<State>()) {}
Children::~Children() = default;

std::size_t Children::Running() const { return state_->tags.size(); }

std::optional<std::string> Children::Start(std::size_t tag, const ChildCommand& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, command.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, command.directory.c_str());
    std::vector<std::string> arguments = {command.program.string()};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, command.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::string(std::strerror(error));
    state_->tags[pid] = tag;
    return std::nullopt;
}

std::pair<std::size_t, ChildEnd> Children::WaitAny() {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "waiting for a child process");
        }
        const auto child = state_->tags.find(pid);
        if (child == state_->tags.end()) continue;
        const std::size_t tag = child->second;
        state_->tags.erase(child);
        return {tag, EndOf(status)};
    }
}

}  // namespace meshmark::cli
