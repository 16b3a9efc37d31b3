#include "tools/meshmark/os.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <random>
#include <stdexcept>
#include <system_error>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

namespace meshmark::cli {
namespace {

std::atomic<bool> gInterrupted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    gInterrupted = true;
    return TRUE;
}

std::optional<std::string> Utf8(const wchar_t* wide) {
    if (*wide == L'\0') return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

std::optional<std::wstring> Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int count = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), count, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), count, wide.data(), size);
    return wide;
}

std::string ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text != nullptr ? Utf8(text).value_or("") : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return (message.empty() ? "error" : message) + " (error " + std::to_string(error) + ")";
}

// Quoted as CommandLineToArgvW and the C runtimes split a command line:
// backslashes are literal except before a quote, so a run of them before a
// quote, or before the closing quote, is doubled.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L'"';
}

const char* ExceptionName(DWORD code) {
    switch (code) {
        case 0xC0000005: return "access violation";
        case 0xC000001D: return "illegal instruction";
        case 0xC0000094: return "integer division by zero";
        case 0xC00000FD: return "stack overflow";
        case 0xC000013A: return "interrupted by Ctrl-C";
        case 0xC0000374: return "heap corruption";
        case 0xC0000409: return "stack buffer overrun";
        default: return nullptr;
    }
}

ChildEnd EndOf(DWORD code) {
    ChildEnd end;
    // An unhandled exception ends a process with the exception's NTSTATUS,
    // whose severity bits say "error": Windows' counterpart of a signal.
    if (code >= 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        end.description = std::string("ended by exception ") + hex;
        if (const char* name = ExceptionName(code)) end.description += std::string(" (") + name + ")";
        return end;
    }
    end.status = static_cast<int>(code);
    end.description = "ended with status " + std::to_string(code);
    return end;
}

// Puts the program into a job, once, that ends every process in it when its
// last handle closes: the program's own, which the system closes when the
// program ends, however it ends. A child is in the job from its creation on,
// so not even a child started a moment before the program is killed escapes.
// Where the system refuses (a job that allows no nested one), children are
// merely not tied to the program.
void EnterProgramJob() {
    static const bool entered = [] {
        const HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (job == nullptr) return false;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
            AssignProcessToJobObject(job, GetCurrentProcess())) {
            return true;  // the handle stays open for the program's lifetime
        }
        CloseHandle(job);
        return false;
    }();
    (void)entered;
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    void reset(HANDLE handle) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**) {
    int count = 0;
    std::unique_ptr<wchar_t*, HLOCAL (*)(HLOCAL)> wide(CommandLineToArgvW(GetCommandLineW(), &count), LocalFree);
    if (wide == nullptr) throw std::runtime_error("cannot read the command line: " + ErrorText(GetLastError()));
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        std::optional<std::string> utf8 = Utf8(wide.get()[i]);
        if (!utf8) throw std::runtime_error("argument " + std::to_string(i) + " is not valid UTF-16");
        arguments.push_back(std::move(*utf8));
    }
    return arguments;
}

std::filesystem::path SelfExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot find the meshmark program itself");
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // cut short: try a longer buffer
    }
}

// The user's temporary folder is the user's alone already; the name is drawn
// at random until one is free.
std::filesystem::path MakeTemporaryFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    // A TMP that names no folder gives way to the Windows folder's own Temp.
    if (error) {
        wchar_t windows[MAX_PATH] = {};
        const UINT size = GetWindowsDirectoryW(windows, MAX_PATH);
        base = std::filesystem::path(std::wstring(windows, size > 0 && size < MAX_PATH ? size : 0)) / L"Temp";
    }
    base = std::filesystem::absolute(base, error);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[32];
        std::swprintf(name, 32, L"meshmark-%08x", static_cast<unsigned>(random()));
        const std::filesystem::path folder = base / name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw TemporaryFolderError(static_cast<int>(GetLastError()), std::system_category(),
                               "cannot make a temporary folder in " + base.u8string());
}

// _isatty would say yes for the NUL device too.
bool StderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// Spaces rather than an erase sequence, which a console prints as it is
// unless told otherwise.
void ClearStderrLine(std::size_t columns) {
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(columns), "");
}

InterruptGuard::InterruptGuard() {
    gInterrupted = false;
    SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptGuard::~InterruptGuard() { SetConsoleCtrlHandler(OnControl, FALSE); }

bool Interrupted() { return gInterrupted; }

int InterruptedStatus() { return 130; }

struct Children::State {
    // The program's end of a child's channel: an overlapped named pipe with
    // a read always in flight, whose event joins the wait.
    struct Channel {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        HANDLE readDone = nullptr;
        OVERLAPPED reading{};
        bool inFlight = false;  // `reading` is a read not yet taken
        char buffer[65536];
        std::string partial;  // read beyond its last newline
    };
    struct Child {
        HANDLE process;
        std::size_t tag;
        std::unique_ptr<Channel> channel;  // none, or once it is closed
    };
    std::vector<Child> children;
    std::deque<Heard> heard;  // lines, and ends after their lines, not handed out yet
    std::size_t endsHeard = 0;  // ends among them

    static void Close(Child& child) {
        if (!child.channel) return;
        if (child.channel->inFlight) {
            CancelIoEx(child.channel->pipe, &child.channel->reading);
            DWORD ignored = 0;
            GetOverlappedResult(child.channel->pipe, &child.channel->reading, &ignored, TRUE);  // the read is over
        }
        CloseHandle(child.channel->pipe);
        CloseHandle(child.channel->readDone);
        child.channel.reset();
    }

    static bool StartRead(Channel& channel) {
        channel.inFlight = ReadFile(channel.pipe, channel.buffer, sizeof channel.buffer, nullptr, &channel.reading) ||
                           GetLastError() == ERROR_IO_PENDING;
        return channel.inFlight;
    }

    // Takes what the channel holds, complete lines into `heard`; with
    // `toTheEnd` (its child is gone) until the pipe breaks, which it does
    // as the child's end closes; a second at most. Closes it at its end.
    void Drain(Child& child, bool toTheEnd) {
        while (child.channel) {
            Channel& channel = *child.channel;
            if (toTheEnd) WaitForSingleObject(channel.readDone, 1000);
            DWORD got = 0;
            if (!GetOverlappedResult(channel.pipe, &channel.reading, &got, FALSE)) {
                if (GetLastError() == ERROR_IO_INCOMPLETE && !toTheEnd) return;
                return Close(child);  // broken (the child's end is closed), or given up
            }
            channel.inFlight = false;
            channel.partial.append(channel.buffer, got);
            std::size_t start = 0;
            for (std::size_t end; (end = channel.partial.find('\n', start)) != std::string::npos; start = end + 1) {
                heard.push_back(Heard{child.tag, channel.partial.substr(start, end - start), {}});
            }
            channel.partial.erase(0, start);
            if (!StartRead(channel)) return Close(child);
        }
    }

    // Waits until a child writes a line or ends, `deadline` passes or (when
    // `interruptible`) Ctrl-C arrives, which another thread reports: hence
    // waits of at most 50 ms. One wait takes at most MAXIMUM_WAIT_OBJECTS
    // (64) handles; more are waited for in turns of that many.
    std::optional<Heard> WaitUntil(Clock::time_point deadline, bool interruptible) {
        std::vector<HANDLE> handles;
        std::vector<std::pair<std::size_t, bool>> owners;  // the child's index; whether it is its process
        while (!children.empty() || !heard.empty()) {
            if (!heard.empty()) {
                Heard next = std::move(heard.front());
                heard.pop_front();
                if (!next.line) --endsHeard;
                return next;
            }
            if (interruptible && Interrupted()) break;
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) break;
            handles.clear();
            owners.clear();
            for (std::size_t i = 0; i < children.size(); ++i) {
                handles.push_back(children[i].process);
                owners.emplace_back(i, true);
                if (children[i].channel) {
                    handles.push_back(children[i].channel->readDone);
                    owners.emplace_back(i, false);
                }
            }
            const bool turns = handles.size() > MAXIMUM_WAIT_OBJECTS;
            const auto slice = std::chrono::ceil<std::chrono::milliseconds>(
                std::min<Clock::duration>(left, std::chrono::milliseconds(turns ? 10 : 50)));
            for (std::size_t first = 0; first < handles.size(); first += MAXIMUM_WAIT_OBJECTS) {
                const DWORD count =
                    static_cast<DWORD>(std::min<std::size_t>(handles.size() - first, MAXIMUM_WAIT_OBJECTS));
                const DWORD woken =
                    WaitForMultipleObjects(count, &handles[first], FALSE, static_cast<DWORD>(slice.count()));
                if (woken == WAIT_TIMEOUT) continue;
                if (woken >= WAIT_OBJECT_0 + count) {
                    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                            "waiting for a child process");
                }
                const auto [index, process] = owners[first + (woken - WAIT_OBJECT_0)];
                if (process) {
                    Reap(index);
                } else {
                    Drain(children[index], false);
                }
                break;
            }
        }
        return std::nullopt;
    }

    void Reap(std::size_t index) {
        Child& child = children[index];
        DWORD code = 0;
        if (!GetExitCodeProcess(child.process, &code)) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "reading a child's exit code");
        }
        Drain(child, true);  // all it wrote is there: it is gone
        Close(child);
        heard.push_back(Heard{child.tag, std::nullopt, EndOf(code)});
        ++endsHeard;
        CloseHandle(child.process);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    }
};

Children::Children() : state_(std::make_unique<State>()) {
    // Children inherit the error mode: a child that crashes then ends at once
    // instead of waiting behind a crash dialog.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    EnterProgramJob();
}

Children::~Children() {
    for (State::Child& child : state_->children) {
        TerminateProcess(child.process, 1);
        State::Close(child);
        CloseHandle(child.process);
    }
}

std::size_t Children::Running() const { return state_->children.size() + state_->endsHeard; }

std::optional<std::string> Children::Start(std::size_t tag, const ChildCommand& command) {
    std::wstring commandLine = Quoted(command.program.wstring());
    for (const std::string& argument : command.arguments) {
        const std::optional<std::wstring> wide = Wide(argument);
        if (!wide) return std::string("an argument is not valid UTF-8");
        commandLine += L' ' + Quoted(*wide);
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Handle input(CreateFileW(L"NUL", GENERIC_READ, share, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!input.valid()) return "cannot open NUL: " + ErrorText(GetLastError());
    const std::filesystem::path outputPath = command.output.empty() ? L"NUL" : command.output;
    const std::filesystem::path errorsPath = command.errors.empty() ? L"NUL" : command.errors;
    const Handle output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, share, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output.valid()) return "cannot create " + outputPath.u8string() + ": " + ErrorText(GetLastError());
    const Handle errors(CreateFileW(errorsPath.c_str(), GENERIC_WRITE, share, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!errors.valid()) return "cannot create " + errorsPath.u8string() + ": " + ErrorText(GetLastError());

    // The channel: a pipe of this program's own, whose other end the child
    // inherits, named to it by its handle's value.
    auto channel = std::make_unique<State::Channel>();
    Handle childEnd(INVALID_HANDLE_VALUE);
    if (command.channel) {
        static std::atomic<unsigned> made{0};
        const std::wstring name = L"\\\\.\\pipe\\meshmark-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(made++);
        channel->pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                         65536, 65536, 0, nullptr);
        if (channel->pipe == INVALID_HANDLE_VALUE) return "cannot make a channel: " + ErrorText(GetLastError());
        childEnd.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
        channel->readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        channel->reading.hEvent = channel->readDone;
        if (!childEnd.valid() || channel->readDone == nullptr || !State::StartRead(*channel)) {
            const std::string error = "cannot make a channel: " + ErrorText(GetLastError());
            State::Child unstarted{nullptr, tag, std::move(channel)};
            State::Close(unstarted);
            return error;
        }
        commandLine += L' ' + std::to_wstring(reinterpret_cast<std::uintptr_t>(childEnd.get()));
    }

    // The child inherits these handles and no other inheritable one of ours,
    // such as the streams our own parent gave us: a grandchild holding those
    // open would keep them from being closed and deleted when we end.
    HANDLE inherited[] = {input.get(), output.get(), errors.get(), childEnd.get()};
    const std::size_t inheritedCount = command.channel ? 4 : 3;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> buffer(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return ErrorText(GetLastError());
    const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, void (*)(LPPROC_THREAD_ATTRIBUTE_LIST)> list(
        attributes, DeleteProcThreadAttributeList);
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inheritedCount * sizeof(HANDLE), nullptr, nullptr)) {
        return ErrorText(GetLastError());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = attributes;
    // Children share our console, so that Ctrl-C reaches them too. Without
    // one (started from a GUI or a service) they get none either: a console
    // of their own would mean a window, or a console host process that
    // outlives them holding their streams open.
    DWORD consoleProcess = 0;
    const bool console = GetConsoleProcessList(&consoleProcess, 1) != 0;
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | (console ? 0 : DETACHED_PROCESS);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(command.program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        command.directory.c_str(), &startup.StartupInfo, &process)) {
        return ErrorText(GetLastError());
    }
    CloseHandle(process.hThread);
    state_->children.push_back(State::Child{process.hProcess, tag, command.channel ? std::move(channel) : nullptr});
    return std::nullopt;
}

Children::Ended Children::WaitAny() {
    for (;;) {
        // Without a deadline the wait gives up only when no child is left.
        std::optional<Heard> heard = state_->WaitUntil(Clock::time_point::max(), false);
        if (!heard) {
            throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(), "waiting for a child process");
        }
        if (!heard->line) return Ended{heard->tag, std::move(heard->end)};
    }
}

std::optional<Children::Ended> Children::WaitAnyUntil(Clock::time_point deadline) {
    for (;;) {
        std::optional<Heard> heard = state_->WaitUntil(deadline, true);
        if (!heard) return std::nullopt;
        if (!heard->line) return Ended{heard->tag, std::move(heard->end)};
    }
}

std::optional<Children::Heard> Children::ListenUntil(Clock::time_point deadline) {
    return state_->WaitUntil(deadline, true);
}

bool Children::Send(std::size_t tag, const std::string& line) {
    for (State::Child& child : state_->children) {
        if (child.tag != tag || !child.channel) continue;
        const std::string text = line + '\n';
        const Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!done.valid()) return false;
        OVERLAPPED writing{};
        writing.hEvent = done.get();
        DWORD written = 0;
        if (!WriteFile(child.channel->pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &writing) &&
            GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        return GetOverlappedResult(child.channel->pipe, &writing, &written, TRUE) && written == text.size();
    }
    return false;
}

void Children::Kill(std::size_t tag) {
    for (const State::Child& child : state_->children) {
        if (child.tag == tag) TerminateProcess(child.process, 1);
    }
}

void Children::Stop() {
    for (const State::Child& child : state_->children) TerminateProcess(child.process, 0xC000013A);  // as Ctrl-C ends one
    while (!state_->children.empty()) state_->WaitUntil(Clock::time_point::max(), false);
    state_->heard.clear();
    state_->endsHeard = 0;
}

ParentChannel::ParentChannel(const std::string& name) : handle_(0) {
    const bool digits = !name.empty() && name.size() < 20 &&
                        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    const HANDLE pipe = digits ? reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(name))) : nullptr;
    if (pipe == nullptr || GetFileType(pipe) != FILE_TYPE_PIPE) throw std::runtime_error("no channel to the program: " + name);
    SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);  // not for a program this one may run
    handle_ = reinterpret_cast<std::intptr_t>(pipe);
}

ParentChannel::~ParentChannel() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::ptrdiff_t ParentChannel::Receive(char* into, std::size_t room) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into, static_cast<DWORD>(room), &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

void ParentChannel::WriteLine(const std::string& line) {
    const std::string text = line + '\n';
    for (std::size_t sent = 0; sent < text.size();) {
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), text.data() + sent, static_cast<DWORD>(text.size() - sent),
                       &done, nullptr)) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "cannot answer the program");
        }
        sent += done;
    }
}

void SetEnvironment(const std::string& name, const std::string& value) {
    const std::optional<std::wstring> wideName = Wide(name), wideValue = Wide(value);
    if (!wideName || !wideValue || _wputenv_s(wideName->c_str(), wideValue->c_str()) != 0) {
        throw std::system_error(EINVAL, std::generic_category(), "cannot set " + name);
    }
}

int RunInPlace(const std::string& program, const std::vector<std::string>& arguments) {
    const std::optional<std::wstring> wideProgram = Wide(program);
    if (!wideProgram) throw std::system_error(EINVAL, std::generic_category(), "cannot run " + program);
    std::wstring commandLine = Quoted(*wideProgram);
    for (const std::string& argument : arguments) {
        const std::optional<std::wstring> wide = Wide(argument);
        if (!wide) throw std::system_error(EINVAL, std::generic_category(), "an argument is not valid UTF-8");
        commandLine += L' ' + Quoted(*wide);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No application name: the system looks for the program on PATH, as a shell does.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "cannot run " + program);
    }
    CloseHandle(process.hThread);
    // Ctrl-C is the program's to handle; this one only waits for its end.
    SetConsoleCtrlHandler(nullptr, TRUE);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace meshmark::cli
