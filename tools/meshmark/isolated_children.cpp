#include "tools/meshmark/isolated_children.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "parallel/thread_count.h"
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

// A request to a worker, one line: the item's working directory, then its
// arguments, tab-separated, with tabs, newlines and backslashes escaped, so
// that any path (not only UTF-8) arrives as it was.
std::string Request(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '\t';
        for (const char c : fields[i]) {
            if (c == '\\') line += "\\\\";
            else if (c == '\t') line += "\\t";
            else if (c == '\n') line += "\\n";
            else line += c;
        }
    }
    return line;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            fields.emplace_back();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

// Workers side by side share the machine's threads, unless the user chose
// how many each call may use: -j 8 of 8 threads each would crowd 64 onto
// the cores.
void ShareTheThreads(std::size_t jobs) {
    const char* chosen = std::getenv("MESHMARK_THREADS");
    if (jobs < 2 || (chosen != nullptr && *chosen != '\0')) return;
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t each = std::clamp<std::size_t>(hardware / jobs, 1, parallel::kDefaultThreadCap);
    SetEnvironment("MESHMARK_THREADS", std::to_string(each));
}

class Batch {
public:
    Batch(std::size_t count, const IsolatedLimits& limits, const IsolatedWork& work)
        : count_(count), limits_(limits), work_(work), self_(SelfExecutable()), ended_(count, false) {}

    bool Run() {
        const InterruptGuard guard;
        jobs_ = static_cast<std::size_t>(std::max(1, limits_.jobs));
        ShareTheThreads(jobs_);
        std::size_t next = 0, emitted = 0;
        while (emitted < count_) {
            while (!Interrupted() && Busy() < jobs_) {
                if (waiting_) {
                    const std::pair<std::size_t, std::string> item = std::move(*waiting_);
                    waiting_.reset();
                    Assign(item.first, item.second);
                } else if (next < count_) {
                    Begin(next++);
                } else {
                    break;
                }
            }
            for (; emitted < count_ && ended_[emitted]; ++emitted) work_.emit(emitted, finished_);
            if (Busy() == 0) {
                if (Interrupted() || emitted == count_) break;
                continue;
            }
            if (const auto heard = children_.ListenUntil(NextDeadline())) {
                Hear(*heard);
            } else if (Interrupted()) {
                break;
            } else {
                EndOverdue();
            }
        }
        if (Interrupted()) {
            children_.Stop();
            return false;
        }
        // The idle workers have nothing left to do.
        for (const auto& [tag, worker] : workers_) children_.Kill(tag);
        while (children_.Running() > 0) children_.WaitAny();
        return true;
    }

private:
    struct Worker {
        std::optional<std::size_t> item;  // the item it is on; none while idle
        std::optional<Children::Clock::time_point> deadline;
        // Given no more items, until it is reaped: killed for running too
        // long (its item is reported so), or found gone while idle.
        bool ending = false;
    };

    std::size_t Busy() const {
        return static_cast<std::size_t>(
            std::count_if(workers_.begin(), workers_.end(), [](const auto& w) { return w.second.item.has_value(); }));
    }

    Children::Clock::time_point NextDeadline() const {
        Children::Clock::time_point next = Children::Clock::time_point::max();
        for (const auto& [tag, worker] : workers_) {
            if (worker.deadline) next = std::min(next, *worker.deadline);
        }
        return next;
    }

    void EndOverdue() {
        const auto now = Children::Clock::now();
        for (auto& [tag, worker] : workers_) {
            if (!worker.deadline || *worker.deadline > now) continue;
            children_.Kill(tag);
            worker.ending = true;
            worker.deadline.reset();
        }
    }

    fs::path FolderOf(std::size_t index) const { return root_.path() / std::to_string(index); }

    // The item is settled, with or without a run; its folder goes.
    void Settle(std::size_t index, const ChildEnd* end, const std::string& failure) {
        const fs::path folder = FolderOf(index);
        if (end != nullptr || !failure.empty()) work_.ended(index, folder, end, failure);
        std::error_code ignored;
        fs::remove_all(folder, ignored);  // a batch of thousands should not fill the disk
        ended_[index] = true;
        ++finished_;
    }

    // An idle worker, or a new one (`started`); the reason when none can be started.
    std::optional<std::string> Idle(std::size_t& tag, bool& started) {
        started = false;
        for (const auto& [id, worker] : workers_) {
            if (!worker.item && !worker.ending) {
                tag = id;
                return std::nullopt;
            }
        }
        started = true;
        ChildCommand command;
        command.program = self_;
        command.arguments = {work_.worker};
        command.directory = root_.path();
        command.channel = true;
        tag = nextWorker_++;
        if (std::optional<std::string> error = children_.Start(tag, command)) return error;
        workers_[tag] = Worker();
        return std::nullopt;
    }

    void Begin(std::size_t index) {
        const fs::path folder = FolderOf(index);
        const fs::path work = folder / "work";
        fs::create_directories(work);
        std::vector<std::string> fields = {work.u8string()};
        std::vector<std::string> arguments;
        std::string refusal;
        if (!work_.prepare(index, folder, arguments, refusal)) return Settle(index, nullptr, refusal);
        fields.insert(fields.end(), arguments.begin(), arguments.end());
        Assign(index, Request(fields));
    }

    void Assign(std::size_t index, const std::string& request) {
        // An idle worker may have ended unheard: then another one takes the item.
        for (;;) {
            std::size_t tag = 0;
            bool started = false;
            if (const std::optional<std::string> error = Idle(tag, started)) {
                // Out of processes or files, say: the workers already running do the rest.
                if (Busy() > 0) {
                    jobs_ = Busy();
                    waiting_.emplace(index, request);
                    return;
                }
                return Settle(index, nullptr, "cannot start an " + work_.what + ": " + *error);
            }
            if (children_.Send(tag, request)) {
                Worker& worker = workers_[tag];
                worker.item = index;
                if (limits_.timeoutSeconds) {
                    worker.deadline = Children::Clock::now() + std::chrono::duration_cast<Children::Clock::duration>(
                                                                   std::chrono::duration<double>(*limits_.timeoutSeconds));
                }
                return;
            }
            workers_[tag].ending = true;
            if (started) return Settle(index, nullptr, "cannot start an " + work_.what + ": the worker ended at once");
        }
    }

    void Hear(const Children::Heard& heard) {
        const auto found = workers_.find(heard.tag);
        if (found == workers_.end()) return;
        Worker& worker = found->second;
        if (heard.line) {
            // A worker stopped for its time has its item reported as stopped, done or not.
            if (!worker.item || worker.ending) return;
            const std::size_t index = *worker.item;
            worker.item.reset();
            worker.deadline.reset();
            ChildEnd end;
            end.status = std::atoi(heard.line->c_str());
            end.description = "ended with status " + std::to_string(*end.status);
            return Settle(index, &end, "");
        }
        const std::optional<std::size_t> item = worker.item;
        const bool overdue = worker.ending;  // with an item: stopped for its time
        workers_.erase(found);
        if (!item) return;
        if (overdue) {
            std::ostringstream limit;
            limit << *limits_.timeoutSeconds;
            return Settle(*item, nullptr,
                          "the " + work_.what + " took longer than " + limit.str() + " seconds and was stopped");
        }
        Settle(*item, &heard.end, "");
    }

    std::size_t count_;
    const IsolatedLimits& limits_;
    const IsolatedWork& work_;
    const fs::path self_;
    TemporaryFolder root_;
    std::vector<bool> ended_;
    // Only the running workers: a batch of any size costs no more per wait than -j does.
    std::map<std::size_t, Worker> workers_;
    std::size_t nextWorker_ = 0;
    std::size_t jobs_ = 1;  // -j, or fewer once no more workers could start
    std::optional<std::pair<std::size_t, std::string>> waiting_;  // an item and its request, for the next idle worker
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

namespace {

int Serve(const std::string& channelName, WorkerRun run) {
    ParentChannel channel(channelName);
    const fs::path home = fs::current_path();
    while (const std::optional<std::string> request = channel.ReadLine()) {
        const std::vector<std::string> fields = Fields(*request);
        if (fields.size() != 4) throw std::runtime_error("a worker's request of " + std::to_string(fields.size()) + " fields");
        fs::current_path(fs::u8path(fields[0]));
        const int status = run(fields[1], fields[2], fields[3]);
        // Out of the item's folder, which the batch removes next (Windows
        // keeps a working directory from being removed).
        fs::current_path(home);
        channel.WriteLine(std::to_string(status));
    }
    return 0;
}

}  // namespace

void AddWorkerCommand(CLI::App& app, Runner& runner, const std::string& name, const std::string& description,
                      WorkerRun run) {
    auto channel = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(name, description);
    command->group("");  // internal: not listed in the help
    command->add_option("channel", *channel, "the channel to the batch")->required();
    command->callback([&runner, channel, run] {
        runner = [channel, run] { return Serve(*channel, run); };
    });
}

}  // namespace meshmark::cli
