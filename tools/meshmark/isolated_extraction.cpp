#include "tools/meshmark/isolated_extraction.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/constants.h"
#include "decode/hamming.h"
#include "include/meshmark.h"
#include "tools/meshmark/wide_path.h"

extern char** environ;

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;

const char* const kReportFiles[] = {"EXwatermark.txt", "EXresult.txt", "SecExWm.txt"};

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// Ctrl-C stops the batch: no new extraction starts, the running ones are
// waited for, and the temporary folders still go away.
class InterruptGuard {
public:
    InterruptGuard() {
        gInterrupted = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "meshmark-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string SelfExecutable() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "cannot find the meshmark program itself");
    return self.string();
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::string Describe(int status) {
    std::ostringstream text;
    if (WIFSIGNALED(status)) {
        text << "the extraction process was killed by signal " << WTERMSIG(status) << " ("
             << strsignal(WTERMSIG(status)) << ")";
    } else {
        text << "the extraction process ended with status " << WEXITSTATUS(status);
    }
    return text.str();
}

class Batch {
public:
    Batch(const std::vector<std::string>& paths, const ExtractionOptions& options)
        : paths_(paths), options_(options), self_(SelfExecutable()), results_(paths.size()) {}

    bool Run(const std::function<void(const Extraction&, std::size_t)>& done) {
        const InterruptGuard guard;
        const std::size_t jobs = static_cast<std::size_t>(std::max(1, options_.jobs));
        std::size_t next = 0, emitted = 0;
        while (emitted < paths_.size()) {
            while (gInterrupted == 0 && running_.size() < jobs && next < paths_.size()) Start(next++);
            for (; emitted < paths_.size() && results_[emitted]; ++emitted) {
                done(*results_[emitted], finished_);
                results_[emitted].reset();
            }
            if (running_.empty()) {
                if (gInterrupted != 0 || emitted == paths_.size()) break;
                continue;
            }
            int status = 0;
            const pid_t pid = waitpid(-1, &status, 0);
            if (pid < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "waiting for an extraction");
            }
            const auto child = running_.find(pid);
            if (child == running_.end()) continue;
            const std::size_t index = child->second;
            running_.erase(child);
            Finish(index, status);
        }
        return gInterrupted == 0;
    }

private:
    fs::path FolderOf(std::size_t index) const { return root_.path() / std::to_string(index); }

    void Fail(std::size_t index, const std::string& why) {
        Extraction extraction;
        extraction.path = paths_[index];
        extraction.failure = why;
        results_[index] = extraction;
        ++finished_;
    }

    void Start(std::size_t index) {
        const std::string& path = paths_[index];
        if (!WidePath(path)) return Fail(index, "the path is not valid UTF-8");
        // The child works in its own folder, so a relative path would name
        // another file there.
        const std::string model = path.empty() ? path : fs::absolute(path).string();
        const fs::path folder = FolderOf(index);
        const fs::path work = folder / "work";
        fs::create_directories(work);
        const std::string resultFile = (folder / "result.json").string();
        const std::string out = (folder / "stdout.txt").string();
        const std::string err = (folder / "stderr.txt").string();

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
        std::vector<std::string> arguments = {self_, "extract-worker", model, resultFile};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, self_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return Fail(index, std::string("cannot start an extraction: ") + std::strerror(error));
        running_[pid] = index;
    }

    void Finish(std::size_t index, int status) {
        Extraction extraction;
        extraction.path = paths_[index];
        const fs::path folder = FolderOf(index);
        const fs::path work = folder / "work";
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            std::ifstream file(folder / "result.json");
            const nlohmann::json result = nlohmann::json::parse(file, nullptr, false);
            if (result.is_object() && result.contains("code")) {
                extraction.code = result["code"].get<int>();
                if (*extraction.code == 1 && result["output"].is_string()) {
                    extraction.bits = result["output"].get<std::string>();
                }
            }
        }
        if (!extraction.code) extraction.failure = Describe(status);

        // A fresh folder holds a result file only if this very call wrote it.
        const std::vector<std::string> lines = ReadLines(work / "EXresult.txt");
        const std::string label = "hamwatermark:";
        if (lines.size() >= 2 && lines[1].compare(0, label.size(), label) == 0) {
            const std::string coded = lines[1].substr(label.size());
            extraction.hamwatermark = coded;
            if (coded.size() == static_cast<std::size_t>(kGroupCount)) {
                for (int i = 0; i < kParityBitCount; ++i) {
                    if (!ParityCheckHolds(coded, 1 << i)) extraction.failedChecks.push_back(1 << i);
                }
            }
        }
        if (options_.keepReports) KeepReports(index, work, extraction);

        std::error_code ignored;
        fs::remove_all(folder, ignored);  // a batch of thousands should not fill the disk
        results_[index] = extraction;
        ++finished_;
    }

    void KeepReports(std::size_t index, const fs::path& work, Extraction& extraction) {
        fs::path target = *options_.keepReports;
        if (paths_.size() > 1) {
            const std::string number = std::to_string(index + 1);
            const std::size_t width = std::to_string(paths_.size()).size();
            std::string name = fs::path(paths_[index]).filename().string();
            if (name.empty()) name = "model";
            target /= std::string(width - number.size(), '0') + number + "-" + name;
        }
        std::error_code error;
        fs::create_directories(target, error);
        for (const char* name : kReportFiles) {
            if (error) break;
            if (fs::exists(work / name)) {
                fs::copy_file(work / name, target / name, fs::copy_options::overwrite_existing, error);
            }
        }
        if (error) {
            extraction.failure = "cannot keep the reports in " + target.string() + ": " + error.message();
            return;
        }
        extraction.reports = target;
    }

    const std::vector<std::string>& paths_;
    const ExtractionOptions& options_;
    const std::string self_;
    TemporaryFolder root_;
    std::vector<std::optional<Extraction>> results_;
    std::map<pid_t, std::size_t> running_;
    std::size_t finished_ = 0;
};

}  // namespace

bool ExtractIsolated(const std::vector<std::string>& paths, const ExtractionOptions& options,
                     const std::function<void(const Extraction&, std::size_t finished)>& done) {
    return Batch(paths, options).Run(done);
}

int RunExtractionWorker(const std::string& model, const std::string& resultFile) {
    const std::optional<std::wstring> wide = WidePath(model);
    if (!wide) return 2;
    wchar_t* output = nullptr;
    const int code = ExtractWatermarkFromModel96(wide->c_str(), &output);
    nlohmann::json result = {{"code", code}, {"output", nullptr}};
    if (output != nullptr) {
        // '0', '1', 'X' or the placeholder "s": ASCII throughout.
        std::string text;
        for (const wchar_t* c = output; *c != L'\0'; ++c) text += *c < 0x80 ? static_cast<char>(*c) : '?';
        result["output"] = text;
    }
    FreeWatermarkString96(output);
    std::ofstream(resultFile) << result.dump() << '\n';
    return 0;
}

}  // namespace meshmark::cli
