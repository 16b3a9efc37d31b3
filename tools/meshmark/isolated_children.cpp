#include "tools/meshmark/isolated_children.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "tools/meshmark/command.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/progress_bar.h"

namespace meshmark::cli {
namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
public:
    TemporaryFolder() : path_(MakeTemporaryFolder()) {}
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

class Batch {
public:
    Batch(std::size_t count, const IsolatedLimits& limits, const IsolatedWork& work)
        : count_(count), limits_(limits), work_(work), self_(SelfExecutable()), ended_(count, false) {}

    bool Run() {
        const InterruptGuard guard;
        const std::size_t jobs = static_cast<std::size_t>(std::max(1, limits_.jobs));
        std::size_t next = 0, emitted = 0;
        while (emitted < count_) {
            while (!Interrupted() && children_.Running() < jobs && next < count_) Start(next++);
            for (; emitted < count_ && ended_[emitted]; ++emitted) work_.emit(emitted, finished_);
            if (children_.Running() == 0) {
                if (Interrupted() || emitted == count_) break;
                continue;
            }
            if (const auto ended = children_.WaitAnyUntil(NextDeadline())) {
                Finish(ended->first, ended->second);
            } else if (Interrupted()) {
                children_.Stop();
                break;
            } else {
                EndOverdue();
            }
        }
        return !Interrupted();
    }

private:
    Children::Clock::time_point NextDeadline() const {
        Children::Clock::time_point next = Children::Clock::time_point::max();
        for (const auto& [index, deadline] : deadlines_) next = std::min(next, deadline);
        return next;
    }

    void EndOverdue() {
        const auto now = Children::Clock::now();
        for (auto it = deadlines_.begin(); it != deadlines_.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            children_.Kill(it->first);
            overdue_.insert(it->first);
            it = deadlines_.erase(it);
        }
    }

    fs::path FolderOf(std::size_t index) const { return root_.path() / std::to_string(index); }

    // The item is settled, with or without a child; its folder goes.
    void Settle(std::size_t index, const ChildEnd* end, const std::string& failure) {
        const fs::path folder = FolderOf(index);
        if (end != nullptr || !failure.empty()) work_.ended(index, folder, end, failure);
        std::error_code ignored;
        fs::remove_all(folder, ignored);  // a batch of thousands should not fill the disk
        ended_[index] = true;
        ++finished_;
    }

    void Start(std::size_t index) {
        const fs::path folder = FolderOf(index);
        const fs::path work = folder / "work";
        fs::create_directories(work);
        ChildCommand command;
        command.program = self_;
        std::string refusal;
        if (!work_.prepare(index, folder, command.arguments, refusal)) return Settle(index, nullptr, refusal);
        command.directory = work;
        command.output = folder / "stdout.txt";
        command.errors = folder / "stderr.txt";
        if (const std::optional<std::string> error = children_.Start(index, command)) {
            return Settle(index, nullptr, "cannot start an " + work_.what + ": " + *error);
        }
        if (limits_.timeoutSeconds) {
            deadlines_[index] = Children::Clock::now() + std::chrono::duration_cast<Children::Clock::duration>(
                                                             std::chrono::duration<double>(*limits_.timeoutSeconds));
        }
    }

    void Finish(std::size_t index, const ChildEnd& end) {
        deadlines_.erase(index);
        if (overdue_.erase(index) > 0) {
            std::ostringstream limit;
            limit << *limits_.timeoutSeconds;
            return Settle(index, nullptr, "the " + work_.what + " took longer than " + limit.str() + " seconds and was stopped");
        }
        Settle(index, &end, "");
    }

    std::size_t count_;
    const IsolatedLimits& limits_;
    const IsolatedWork& work_;
    const fs::path self_;
    TemporaryFolder root_;
    std::vector<bool> ended_;
    // Only the running children: a batch of any size costs no more per wait than -j does.
    std::map<std::size_t, Children::Clock::time_point> deadlines_;
    std::set<std::size_t> overdue_;  // killed for running too long, until they are reaped
    Children children_;
    std::size_t finished_ = 0;
};

}  // namespace

bool RunIsolated(std::size_t count, const IsolatedLimits& limits, const IsolatedWork& work) {
    return Batch(count, limits, work).Run();
}

std::optional<int> BatchFailure(const std::function<bool()>& run, ProgressBar& progress, const GlobalOptions& global) {
    bool completed = false;
    try {
        completed = run();
    } catch (const TemporaryFolderError& error) {
        progress.Clear();
        ReportError(global, "", error.what(), kExitWriteFailed);
        return kExitWriteFailed;
    }
    progress.Clear();
    if (completed) return std::nullopt;
    const int interrupted = InterruptedStatus();
    ReportError(global, "", "interrupted", interrupted);
    return interrupted;
}

}  // namespace meshmark::cli
