// The meshmark program end to end: each subcommand run as a user runs it,
// judged by its exit status, its output and the files it leaves.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/watermark_text.h"
#include "cli_run.h"
#include "decode/code_word.h"
#include "test_meshes.h"
#include "marking/mesh_writer.h"
#include "marking/sample_mesh.h"
#include "marking/watermark_mesh.h"
#include "work_dir.h"

#ifdef __linux__
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare this variable. SignalsStopTheWholeBatch passes it to
// posix_spawn, so the started batch gets the variables that the test set with setenv just before.
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using meshmark::testing::JsonLines;
using meshmark::testing::Lines;
using meshmark::testing::Meshmark;
using meshmark::testing::Outcome;
using meshmark::testing::ReadBytes;
using meshmark::testing::WriteMarked;
using meshmark::testing::WorkDir;

// 96 binary digits, in runs of differing length. The usage test below refuses a string of 4
// digits, and one of 96 characters that ends in a 2.
const std::string kBits =
    "011100001110001111000011111000001111110000001111111000000011111111000000001111111110000000001101";

// The rows run in order and build on each other: grid_marked.stl is the output of one row and the
// input of the next, and so is the file with the non-ASCII name. Moving a row above the one that
// writes its input makes its embed fail.
TEST(Cli, EmbedThenExtractGivesTheSameBitsInEveryFormat) {
    WorkDir dir;
    // Tied points of highest valence, close together, in a model of one's own.
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::testing::GridMesh(210, 210, false, {{100, 100}, {103, 101}, {101, 104}}),
                                    "grid.ply", meshmark::MeshFormat::PlyBinary));
    struct Case {
        std::vector<std::string> embed;
        std::string output;
    };
    const Case cases[] = {
        {{"--sample", "44100"}, "s.ply"},
        {{"--sample", "44100", "--ascii"}, "s_ascii.PLY"},
        {{"--sample", "44100"}, "s.STL"},
        {{"--sample", "44100", "--ascii"}, "s_ascii.stl"},
        {{"--sample", "44100"}, "s.obj"},
        {{"grid.ply"}, "grid_marked.stl"},
        {{"grid_marked.stl", "--remark"}, "grid_marked.OBJ"},
        // Through the command line, the extraction's own and the export: UTF-16 on Windows.
        {{"--sample", "44100"}, "\xE6\xA8\xA1\xE5\x9E\x8B \xC3\xA9\xF0\x9F\x98\x80.obj"},  // "模型 é😀.obj"
        {{"\xE6\xA8\xA1\xE5\x9E\x8B \xC3\xA9\xF0\x9F\x98\x80.obj", "--remark"}, "\xC3\xA9 \xE6\xA8\xA1.PLY"},  // to "é 模.PLY"
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"embed"};
        arguments.insert(arguments.end(), c.embed.begin(), c.embed.end());
        arguments.insert(arguments.end(), {c.output, "--bits", kBits});
        const Outcome embed = Meshmark(arguments);
        // An ASSERT, since the extraction below needs the file that embed wrote, and later rows
        // may take it as their input.
        ASSERT_EQ(embed.status, 0) << c.output << ": " << embed.err;
        EXPECT_NE(embed.out.find("read back: 1,"), std::string::npos) << embed.out;

        const Outcome extract = Meshmark({"extract", "--json", c.output});
        EXPECT_EQ(extract.status, 0) << c.output;
        const std::vector<json> results = JsonLines(extract.out);
        ASSERT_EQ(results.size(), 1u) << extract.out;
        EXPECT_EQ(results[0]["path"], c.output);
        EXPECT_EQ(results[0]["code"], 1) << c.output;
        EXPECT_EQ(results[0]["bits"], kBits) << c.output;
        EXPECT_EQ(results[0]["hamwatermark"], meshmark::EncodeCodeWord(kBits)) << c.output;
        // An empty array, not null: the checks were made and none failed.
        EXPECT_EQ(results[0]["failedChecks"], json::array()) << c.output;
    }
    // The text form, and the quiet one.
    const Outcome text = Meshmark({"extract", "s.ply"});
    EXPECT_EQ(text.out, Lines({"s.ply: 1, the watermark was read (positive verdict)", "    bits " + kBits}));
    const Outcome quiet = Meshmark({"extract", "-q", "s.ply"});
    EXPECT_EQ(quiet.status, 0);
    // With -q the exit status alone carries the verdict, which is why it is checked just before.
    EXPECT_EQ(quiet.out, "");
    // No report file lands in the caller's directory.
    EXPECT_FALSE(fs::exists("EXwatermark.txt"));
}

// Both commands run on the same six models: an intact code word, one with a flipped check bit, one
// with a flipped data bit, and three from which no code word can be read. Their exit statuses are
// compared with each other, their codes with the table.
TEST(Cli, InspectAgreesWithExtraction) {
    WorkDir dir;
    const std::string good = meshmark::EncodeCodeWord(kBits);
    std::string parityFlipped = good, dataFlipped = good;
    // Positions count from 1 and string indexes from 0, so position 16 is index 15. In a Hamming
    // code the powers of two hold the check bits: this flip leaves the data whole and can be
    // repaired, while position 5 holds data.
    parityFlipped[15] = parityFlipped[15] == '0' ? '1' : '0';  // position 16
    dataFlipped[4] = dataFlipped[4] == '0' ? '1' : '0';        // position 5
    WriteMarked("good.ply", good);
    WriteMarked("parity.ply", parityFlipped);
    WriteMarked("data.ply", dataFlipped);
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::MakeSampleMesh(40000), "small.stl", meshmark::MeshFormat::StlBinary));
    meshmark::testing::WriteBytes("notes.txt", "not a model");

    // A null `repair` marks a model without a code word. The loop then leaves before the fields
    // that need one, and before the pointer would be compared as text.
    struct Case {
        const char* model;
        int code;
        const char* repair;
    };
    // Codes do not tell the failures apart on their own: a model of too few points and a missing
    // file both give -1, an unsupported type gives -2. A code word that was read but rejected
    // gives 0.
    const Case cases[] = {{"good.ply", 1, "none"},       {"parity.ply", 1, "repaired"}, {"data.ply", 0, "rejected"},
                          {"small.stl", -1, nullptr},    {"notes.txt", -2, nullptr},    {"missing.ply", -1, nullptr}};
    for (const Case& c : cases) {
        const Outcome inspect = Meshmark({"inspect", "--json", c.model});
        const Outcome extract = Meshmark({"extract", "--json", c.model});
        EXPECT_EQ(inspect.status, extract.status) << c.model;
        // Inspect prints a single JSON document, parsed whole, where extract prints one for each
        // line. Output that is no JSON makes parse throw, which fails the test.
        const json report = json::parse(inspect.out);
        const json result = JsonLines(extract.out).at(0);
        EXPECT_EQ(report["code"], c.code) << c.model;
        EXPECT_EQ(result["code"], c.code) << c.model;
        if (c.repair == nullptr) {
            EXPECT_TRUE(result["hamwatermark"].is_null()) << c.model;
            continue;
        }
        EXPECT_EQ(report["cleaned"]["points"], 44100) << c.model;
        EXPECT_EQ(report["referencePoints"].size(), 1u) << c.model;
        EXPECT_EQ(report["referencePoints"][0]["valence"], 8) << c.model;
        // A Hamming code over 96 data bits needs 7 check bits, at positions 1, 2, 4, 8, 16, 32 and
        // 64, so the code word has 96 + 7 = 103 positions.
        EXPECT_EQ(report["groups"].size(), 103u) << c.model;
        EXPECT_EQ(report["repair"]["action"], c.repair) << c.model;
        EXPECT_EQ(report["repairedCodeWord"], result["hamwatermark"]) << c.model;
        if (c.code == 1) {
            EXPECT_EQ(report["bits"], result["bits"]) << c.model;
        }
        // Starts as an empty array because a plain json value is null, which would not equal an
        // empty list.
        json failing = json::array();
        for (const json& check : report["checks"]) {
            if (!check["holds"].get<bool>()) failing.push_back(check["position"]);
        }
        if (c.code == 0) {
            EXPECT_EQ(failing, result["failedChecks"]) << c.model << ": nothing repaired, the same checks fail";
        }
    }
    const json repaired = json::parse(Meshmark({"inspect", "--json", "parity.ply"}).out);
    EXPECT_EQ(repaired["repair"]["position"], 16);
    // The report keeps both forms: `codeWord` is still the flipped one as it was read, while
    // `repairedCodeWord`, compared in the loop, has position 16 put right.
    EXPECT_EQ(repaired["codeWord"], parityFlipped);
    const Outcome text = Meshmark({"inspect", "data.ply"});
    EXPECT_NE(text.out.find("checks fail: the code word is rejected unchanged"), std::string::npos) << text.out;
}

// Twelve inputs go to four jobs, so they may finish in another order than they were given. Each
// model carries its own text, which shows a result or a report that landed with the wrong model.
TEST(Cli, BatchKeepsTheInputOrderAndGivesEachModelItsOwnReports) {
    WorkDir dir;
    fs::create_directory("batch");
    std::vector<std::string> models, bits;
    // Ten models and no more: the check below finds a model's number from one digit of its name,
    // and the folder test relies on name order being number order, where m10 would come before m2.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "batch/m" + std::to_string(i) + ".ply";
        bits.push_back(meshmark::TextToBits("model " + std::to_string(i)));
        WriteMarked(name, meshmark::EncodeCodeWord(bits.back()));
        models.push_back(name);
    }
    // Something that fails in the middle, and the same file twice.
    std::vector<std::string> arguments = {"extract", "--json", "-j", "4", "--keep-reports", "kept"};
    // The order becomes m0 to m4, notes.txt, m5 to m9, then m0 again. The repeated model has to
    // get a report folder of its own.
    arguments.insert(arguments.end(), models.begin(), models.begin() + 5);
    arguments.push_back("notes.txt");
    arguments.insert(arguments.end(), models.begin() + 5, models.end());
    arguments.push_back(models[0]);
    meshmark::testing::WriteBytes("notes.txt", "not a model");
    const Outcome run = Meshmark(arguments);
    EXPECT_EQ(run.status, 4) << "the first failure decides: unsupported type";

    const std::vector<json> results = JsonLines(run.out);
    // Skips the six arguments before the inputs: extract, --json, -j, 4, --keep-reports and kept.
    // Another option put in front of the inputs changes this number.
    const std::vector<std::string> given(arguments.begin() + 6, arguments.end());
    ASSERT_EQ(results.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(results[i]["path"], given[i]);
        // Report folders are numbered from 1 with two digits: the first input gets 01-m0.ply, the
        // sixth 06-notes.txt and the last 12-m0.ply, so the two runs of m0 do not share a folder.
        const std::string number = std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
        const fs::path folder = fs::path("kept") / (number + "-" + fs::path(given[i]).filename().string());
        EXPECT_EQ(results[i]["reports"], folder.u8string());
        // The report names the model by its absolute path, which ties the folder to its input and
        // not merely to its number.
        EXPECT_NE(ReadBytes(folder / "EXwatermark.txt").find(fs::absolute(given[i]).u8string()), std::string::npos);
        if (given[i] == "notes.txt") {
            EXPECT_EQ(results[i]["code"], -2);
            EXPECT_FALSE(fs::exists(folder / "EXresult.txt")) << "not written by this call";
            continue;
        }
        // In "batch/m3.ply" index 7 is the digit after the m, here '3', so the expected bits are
        // bits[3]. A longer folder name would shift it.
        const std::string& expected = bits[static_cast<std::size_t>(given[i][7] - '0')];
        EXPECT_EQ(results[i]["bits"], expected) << given[i];
        EXPECT_EQ(ReadBytes(folder / "SecExWm.txt"), Lines({expected})) << given[i];
    }

    // A folder stands for its models, in name order.
    const Outcome folder = Meshmark({"extract", "--json", "-j", "3", "batch"});
    EXPECT_EQ(folder.status, 0);
    const std::vector<json> fromFolder = JsonLines(folder.out);
    ASSERT_EQ(fromFolder.size(), models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        // The models were named with a forward slash, but a listed path has the platform's
        // separator, a backslash on Windows.
        EXPECT_EQ(fromFolder[i]["path"], fs::path(models[i]).make_preferred().u8string());  // as the folder lists it
    }
}

// A mesh whose extraction takes most of a second on one thread (1.5M points
// of text PLY): long enough to be timed out or interrupted while it runs.
// (Unmarked: only the time matters.)
void WriteSlowModel(const std::string& path) {
    // A failed ASSERT returns from this helper alone. The test that called it goes on, with the
    // failure recorded.
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::MakeSampleMesh(1500000), path, meshmark::MeshFormat::PlyAscii));
}

// One thread a call for the programs run while it lives: split over a fast
// machine's threads, the slow model could end inside a test's timeout.
class OneThreadACall {
public:
#ifdef _WIN32
    OneThreadACall() { _putenv_s("MESHMARK_THREADS", "1"); }
    // On Windows an empty value removes the variable, which makes this the counterpart of unsetenv
    // below.
    ~OneThreadACall() { _putenv_s("MESHMARK_THREADS", ""); }
#else
    OneThreadACall() { setenv("MESHMARK_THREADS", "1", 1); }
    ~OneThreadACall() { unsetenv("MESHMARK_THREADS"); }
#endif
};

// Sets the variable that names the temporary folder while it lives.
class TemporaryFolderVariable {
public:
#ifdef _WIN32
    // The members below are initialized before this body runs, so they hold the value from before
    // the change.
    explicit TemporaryFolderVariable(const std::string& value) { _putenv_s(kName, value.c_str()); }
    // No test of `had_` is needed here: where the variable was not set, `previous_` is empty, and
    // an empty value removes it again.
    ~TemporaryFolderVariable() { _putenv_s(kName, previous_.c_str()); }
    static constexpr const char* kName = "TMP";
#else
    explicit TemporaryFolderVariable(const std::string& value) { setenv(kName, value.c_str(), 1); }
    ~TemporaryFolderVariable() {
        // POSIX tells a variable that is empty from one that is not set, so `had_` decides between
        // putting the old value back and removing the variable.
        if (had_) setenv(kName, previous_.c_str(), 1);
        else unsetenv(kName);
    }
    static constexpr const char* kName = "TMPDIR";
#endif
private:
    // Has to stay declared before `previous_`: members are initialized in the order of their
    // declaration, and `previous_` reads this one to avoid making a string from a null pointer.
    const bool had_ = std::getenv(kName) != nullptr;
    // A copy, since the text that getenv points to may change or go away once the variable is set
    // anew.
    const std::string previous_ = had_ ? std::getenv(kName) : "";
};

// Two runs share one relative temporary folder: the first is stopped by its timeout, the second
// succeeds. A worker runs in a directory of its own, where "tmp" would name another place, so the
// successful run shows that the name was resolved against the caller's directory.
TEST(Cli, ExtractTimesOutPerModelAndTakesARelativeTemporaryFolder) {
    WorkDir dir;
    WriteMarked("marked.ply", meshmark::EncodeCodeWord(kBits));
    const OneThreadACall oneThread;
    WriteSlowModel("slow.ply");
    fs::create_directory("tmp");
    const TemporaryFolderVariable relative("tmp");  // the workers run elsewhere
    const Outcome slow = Meshmark({"extract", "--json", "--timeout", "0.25", "slow.ply"});
    EXPECT_EQ(slow.status, 6) << slow.err;
    const std::vector<json> stopped = JsonLines(slow.out);
    ASSERT_EQ(stopped.size(), 1u) << slow.out;
    // Null and not a number: the extraction came to no verdict, and `error` says why.
    EXPECT_EQ(stopped[0]["code"], nullptr);
    EXPECT_EQ(stopped[0]["error"], "the extraction took longer than 0.25 seconds and was stopped");

    const Outcome marked = Meshmark({"extract", "--json", "marked.ply"});
    EXPECT_EQ(marked.status, 0) << marked.out;
    const std::vector<json> read = JsonLines(marked.out);
    ASSERT_EQ(read.size(), 1u) << marked.out;
    EXPECT_EQ(read[0]["bits"], kBits);
    // Checked after both runs, so the batch that stopped its worker must have removed its files
    // too.
    EXPECT_TRUE(fs::is_empty("tmp"));
}

// A model that holds its worker past the limit is reported alone; a fresh
// worker reads the models after it.
TEST(Cli, AModelThatTimesOutItsWorkerStopsNoOtherModel) {
    WorkDir dir;
    const std::vector<std::string> texts = {"first", "third", "fourth"};
    for (const std::string& text : texts) WriteMarked(text + ".ply", meshmark::EncodeCodeWord(meshmark::TextToBits(text)));
    const OneThreadACall oneThread;
    WriteSlowModel("slow.ply");
    // With one job the model that times out and the two after it compete for the same place, so
    // these can be read only if a new worker replaces the stopped one.
    const Outcome run = Meshmark({"extract", "--json", "-j", "1", "--timeout", "0.5", "first.ply", "slow.ply",
                                  "third.ply", "fourth.ply"});
    EXPECT_EQ(run.status, 6) << run.err;
    const std::vector<json> results = JsonLines(run.out);
    ASSERT_EQ(results.size(), 4u) << run.out;
    EXPECT_EQ(results[1]["path"], "slow.ply");
    EXPECT_EQ(results[1]["code"], nullptr);
    EXPECT_EQ(results[1]["error"], "the extraction took longer than 0.5 seconds and was stopped");
    for (const std::size_t i : {0u, 2u, 3u}) {
        // The slow model has no entry in `texts`, so the results after it are shifted by one:
        // result 0 takes text 0, result 2 takes text 1 and result 3 takes text 2.
        const std::string& text = texts[i == 0 ? 0 : i - 1];
        EXPECT_EQ(results[i]["path"], text + ".ply");
        EXPECT_EQ(results[i]["text"], text) << results[i];
    }
}

// A TMPDIR that is empty or names no folder gives way to the system's own.
TEST(Cli, ExtractFindsATemporaryFolderWhereTheVariableNamesNone) {
    WorkDir dir;
    WriteMarked("marked.ply", meshmark::EncodeCodeWord(kBits));
    for (const std::string value : {"", "no-such-folder"}) {
        // Made anew in each turn and destroyed at its end, so the second value does not build on
        // the first and the variable has its old value after the loop.
        const TemporaryFolderVariable variable(value);
        const Outcome run = Meshmark({"extract", "-q", "marked.ply"});
        EXPECT_EQ(run.status, 0) << "\"" << value << "\": " << run.err;
    }
}

#if defined(__linux__) || defined(_WIN32)
// Whether no process works in a folder under `folder` any more: the workers
// of a batch whose temporary folder is there. Windows keeps a process's
// working directory from being removed, which tells; Linux tells by /proc.
bool NoProcessWorksIn(const fs::path& folder) {
    std::error_code error;
#ifdef _WIN32
    // On Windows the check itself deletes the folder, so call it once the contents are no longer
    // needed. Asking again after a success still gives true, as removing a missing folder is no
    // error.
    fs::remove_all(folder, error);
    return !error;
#else
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        // Fails for entries that are no process, for processes that ended meanwhile and for those
        // whose link may not be read. The call sets or clears `error` each time, so these are
        // passed over and the search goes on.
        const fs::path cwd = fs::read_symlink(process.path() / "cwd", error);
        // rfind with start 0 matches only at the beginning, so this asks whether the working
        // directory begins with the folder's path. /proc gives absolute paths, hence `folder` must
        // be absolute as well.
        if (!error && cwd.string().rfind(folder.string(), 0) == 0) return false;
    }
    return true;
#endif
}

// Waits up to 30 seconds for the first worker of a batch that puts its
// temporary folder into `temporary`.
void AwaitFirstWorker(const fs::path& temporary) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        std::error_code error;
        for (const auto& batch : fs::directory_iterator(temporary, error)) {
            // Each batch makes a folder of its own in the temporary one, with a numbered folder
            // for each model. The `work` folder of item 0 is the sign that the first worker is
            // about to start.
            if (fs::exists(batch.path() / "0" / "work")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time to start it
                return;
            }
        }
        // Gives up without a failure, so a test that depends on a running worker has to check for
        // one itself, as SignalsStopTheWholeBatch does.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> SlowBatch() {
    std::vector<std::string> arguments = {"extract", "-q", "-j", "2"};
    // Six copies of the same name for two workers: when the first worker is seen, models are still
    // waiting, and the batch cannot be done before the test stops it.
    arguments.insert(arguments.end(), 6, "slow.ply");
    return arguments;
}

// The command with `arguments`, run here, its output and errors in
// cli-out.txt and cli-err.txt.
meshmark::cli::ChildCommand CommandHere(std::vector<std::string> arguments) {
    meshmark::cli::ChildCommand command;
    command.program = fs::u8path(MESHMARK_TEST_PROGRAM);
    command.arguments = std::move(arguments);
    command.directory = fs::current_path();
    // Each command made here writes to the same two files, so read them after its end and before
    // the next one starts.
    command.output = "cli-out.txt";
    command.errors = "cli-err.txt";
    return command;
}

// A batch killed outright cannot clean up, but takes its workers with it.
TEST(Cli, WorkersEndWithAKilledBatch) {
    WorkDir dir;
    const OneThreadACall oneThread;
    WriteSlowModel("slow.ply");
    // Absolute, because NoProcessWorksIn compares it with the absolute working directories in
    // /proc.
    const fs::path temporary = fs::absolute("tmp");
    fs::create_directory(temporary);
    const TemporaryFolderVariable variable(temporary.u8string());
    const meshmark::cli::ChildCommand command = CommandHere(SlowBatch());
    meshmark::cli::Children batch;
    // Start returns an error message or nothing, so false means that the batch runs. The 0 is the
    // key by which Kill addresses it below.
    ASSERT_FALSE(batch.Start(0, command));
    AwaitFirstWorker(temporary);
    batch.Kill(0);
    // A process ended by a signal may have no exit status, and an empty optional does not equal 0.
    // What must not happen is that the batch had already finished with success.
    EXPECT_FALSE(batch.WaitAny().second.status == 0);
    // Much less than the second a worker still needs: one that survived its
    // batch would be found before it is done.
    const auto killed = std::chrono::steady_clock::now();
    // The system may need a moment to end the workers, so the check is repeated every 10
    // milliseconds for up to half a second. The loop also ends when the time is up, so the outcome
    // is judged once more after it.
    while (!NoProcessWorksIn(temporary) && std::chrono::steady_clock::now() - killed < std::chrono::milliseconds(500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(NoProcessWorksIn(temporary)) << "workers outlive their batch";
}
#endif

#ifdef __linux__
// The process whose working directory is that of item `item` of a batch
// whose temporary folder is in `temporary`: its worker, while on it. None
// after 30 seconds.
std::optional<pid_t> WorkerOn(const fs::path& temporary, std::size_t item) {
    // The leading slash keeps item 1 from matching item 11: "/11/work" does not end in "/1/work".
    const std::string ending = "/" + std::to_string(item) + "/work";
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        std::error_code error;
        for (const auto& process : fs::directory_iterator("/proc", error)) {
            const std::string cwd = fs::read_symlink(process.path() / "cwd", error).string();
            // The size is compared first because the subtraction in the next condition is unsigned
            // and would wrap round for a path shorter than the ending.
            if (!error && cwd.rfind(temporary.string(), 0) == 0 && cwd.size() > ending.size() &&
                cwd.compare(cwd.size() - ending.size(), ending.size(), ending) == 0) {
                // Process folders in /proc are named by their number. Entries such as "self" lead
                // to the working directory of the test, which is not an item's folder, so they do
                // not get as far as stol.
                return static_cast<pid_t>(std::stol(process.path().filename().string()));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

// One worker serves model after model; one that dies under a model (a
// crash, or the system ending it for its memory) takes only that model
// with it, and a fresh worker reads the rest. (Their names hold what a
// request to a worker has to escape.)
TEST(Cli, AWorkerServesModelsInTurnAndOneThatDiesStopsNoOtherModel) {
    WorkDir dir;
    const OneThreadACall oneThread;
    WriteSlowModel("slow.ply");
    const std::vector<std::string> texts = {"third", "fourth"};
    // The first name holds a tab and then a backslash followed by the letter n, which must not
    // turn into a line break on the way. The second holds a real line break and a backslash.
    const std::vector<std::string> names = {"third\t\\n.ply", "fourth\n\\.ply"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        WriteMarked(names[i], meshmark::EncodeCodeWord(meshmark::TextToBits(texts[i])));
    }
    const fs::path temporary = fs::absolute("tmp");
    fs::create_directory(temporary);
    const TemporaryFolderVariable variable(temporary.string());
    const meshmark::cli::ChildCommand command =
        CommandHere({"extract", "--json", "-j", "1", "slow.ply", "slow.ply", names[0], names[1]});
    meshmark::cli::Children batch;
    ASSERT_FALSE(batch.Start(0, command));
    // Has to come before the search for item 1, since a worker can be found on an item only while
    // it works there. The slow model keeps it there long enough to be seen.
    const std::optional<pid_t> first = WorkerOn(temporary, 0);
    const std::optional<pid_t> second = WorkerOn(temporary, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second) << "each model had a worker of its own";
    kill(*second, SIGKILL);
    // The batch has to end by itself, with a status, though its worker was killed. Waiting also
    // makes sure that its output is complete before it is read.
    EXPECT_TRUE(batch.WaitAny().second.status.has_value());

    const std::vector<json> results = JsonLines(ReadBytes("cli-out.txt"));
    ASSERT_EQ(results.size(), 4u) << ReadBytes("cli-out.txt");
    // The model before the killed one keeps its verdict. It is unmarked, so which code it gets
    // does not matter here.
    EXPECT_NE(results[0]["code"], nullptr) << results[0];
    EXPECT_EQ(results[1]["code"], nullptr);
    EXPECT_EQ(results[1]["error"], "the extraction process was killed by signal 9 (Killed)");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(results[i + 2]["path"], names[i]);
        EXPECT_EQ(results[i + 2]["text"], texts[i]) << results[i + 2];
    }
    EXPECT_TRUE(fs::is_empty(temporary));
}

// The value of `name` in the environment of process `pid`; none without it.
std::optional<std::string> EnvironmentOf(pid_t pid, const std::string& name) {
    // Linux gives the environment that the process was started with, its entries separated by zero
    // bytes, which is why getline splits at '\0'. The file goes away with the process, so it has
    // to be read while the worker lives.
    std::istringstream entries(ReadBytes("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string entry; std::getline(entries, entry, '\0');) {
        // The equals sign is part of the comparison, so a longer name that begins with `name` does
        // not match. The value starts one character after the name.
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

// Workers side by side share the hardware's threads unless the user chose
// a number for each call.
TEST(Cli, WorkersSideBySideShareTheThreads) {
    WorkDir dir;
    WriteSlowModel("slow.ply");
    // hardware_concurrency may return 0 where the number is not known; at least one thread is
    // assumed then.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    // Without a choice, two jobs get half of the threads each, between 1 and 8: a machine with 12
    // gives 6, one with 32 gives 8 and one with a single thread gives 1. A number chosen by the
    // user is passed on undivided, here 3 for each of two workers.
    const struct {
        const char* chosen;  // MESHMARK_THREADS of the command; null: none
        const char* jobs;
        std::string each;
    } cases[] = {
        {nullptr, "2", std::to_string(std::clamp(hardware / 2, 1u, 8u))},
        {nullptr, "64", "1"},
        {"3", "2", "3"},
    };
    for (const auto& c : cases) {
        if (c.chosen != nullptr) setenv("MESHMARK_THREADS", c.chosen, 1);
        else unsetenv("MESHMARK_THREADS");
        // Each row gets a folder of its own, tmp-2, tmp-64 and tmp-23, so WorkerOn cannot take a
        // worker of an earlier row for the one it looks for.
        const fs::path temporary = fs::absolute(std::string("tmp-") + c.jobs + (c.chosen ? c.chosen : ""));
        fs::create_directory(temporary);
        const TemporaryFolderVariable variable(temporary.string());
        const meshmark::cli::ChildCommand command = CommandHere({"extract", "-j", c.jobs, "slow.ply", "slow.ply"});
        meshmark::cli::Children batch;
        ASSERT_FALSE(batch.Start(0, command));
        const std::optional<pid_t> worker = WorkerOn(temporary, 0);
        ASSERT_TRUE(worker) << c.jobs;
        EXPECT_EQ(EnvironmentOf(*worker, "MESHMARK_THREADS"), c.each) << "-j " << c.jobs;
        // Lets the batch finish before the next row starts one that writes to the same output
        // files.
        batch.WaitAny();
    }
    unsetenv("MESHMARK_THREADS");
}

// Where the system lets fewer workers start than -j asks (here for want of
// files), those that did start read every model.
TEST(Cli, ModelsWaitForAWorkerWhereNoMoreCanStart) {
    WorkDir dir;
    WriteMarked("marked.ply", meshmark::EncodeCodeWord(kBits));
    meshmark::cli::ChildCommand command;
    command.program = "/bin/sh";
    // The shell takes the first argument after the script as $0 and the rest as $@, so the program
    // gets its arguments unchanged. exec puts it in the shell's place: it keeps the limit of 16
    // open files, and the status waited for is its own.
    command.arguments = {"-c", "ulimit -n 16 && exec \"$0\" \"$@\"", MESHMARK_TEST_PROGRAM, "extract", "--json", "-j", "12"};
    command.arguments.insert(command.arguments.end(), 24, "marked.ply");
    command.directory = fs::current_path();
    command.output = "cli-out.txt";
    command.errors = "cli-err.txt";
    meshmark::cli::Children batch;
    ASSERT_FALSE(batch.Start(0, command));
    // A worker that could not be started is no failure of the run, so the status stays 0 and all
    // 24 results are there.
    EXPECT_EQ(batch.WaitAny().second.status, 0) << ReadBytes("cli-err.txt");
    const std::vector<json> results = JsonLines(ReadBytes("cli-out.txt"));
    ASSERT_EQ(results.size(), 24u);
    for (const json& result : results) EXPECT_EQ(result["bits"], kBits) << result;
}

// Whatever sends the signal (a supervisor, kill, a terminal), the batch
// stops its workers, removes its temporary folder and exits as the signal
// asks.
TEST(Cli, SignalsStopTheWholeBatch) {
    WorkDir dir;
    const OneThreadACall oneThread;
    WriteSlowModel("slow.ply");
    // The expected status is 128 plus the signal's number, as shells report it: 128 + 15 = 143 for
    // SIGTERM, 128 + 2 = 130 for SIGINT and 128 + 1 = 129 for SIGHUP.
    const std::pair<int, int> cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
    for (const auto& [signal, expected] : cases) {
        const fs::path temporary = fs::absolute("tmp" + std::to_string(signal));
        fs::create_directory(temporary);
        const TemporaryFolderVariable variable(temporary.string());
        std::vector<std::string> arguments = SlowBatch();
        arguments.insert(arguments.begin(), MESHMARK_TEST_PROGRAM);
        std::vector<char*> argv;
        // The pointers lead into the strings of `arguments`, so that vector must stay unchanged
        // until the process is started. The loop takes references, as pointers into copies would
        // be dangling.
        for (std::string& argument : arguments) argv.push_back(argument.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        AwaitFirstWorker(temporary);
        // Without a running worker the checks after the signal would hold for nothing, and
        // AwaitFirstWorker does not report that it gave up.
        ASSERT_FALSE(NoProcessWorksIn(temporary)) << "no worker started";
        // Sent to the batch process alone and not to a group, so the workers can end only by what
        // the batch does about them.
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // WIFEXITED asks for a regular exit: a batch that the signal simply ended would not pass,
        // even though a shell would show the same number for it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected) << signal << ": " << status;
        // Checked at once, without the waiting loop of the killed batch: here the batch must have
        // seen its workers end before it exits.
        EXPECT_TRUE(NoProcessWorksIn(temporary)) << signal;
        EXPECT_TRUE(fs::is_empty(temporary)) << signal;
    }
}
#endif

TEST(Cli, BadArgumentsAreUsageErrors) {
    WorkDir dir;
    // None of the named files exist, so status 2 also shows that the arguments are judged before a
    // file is opened; a missing input gives 3 in the test below. Some rows miss by little:
    // "thirteen char" has 13 characters where 96 bits hold 12 of 8 bits, and the string of 95
    // zeros and a 2 has the right length but one wrong digit.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"extract"},
        {"extract", "--bogus", "a.ply"},
        {"extract", "-j", "0", "a.ply"},
        {"extract", "-j", "many", "a.ply"},
        {"extract", "--timeout", "nan", "a.ply"},  // no limit at all
        {"extract", "--timeout", "inf", "a.ply"},
        {"extract", "--timeout", "0", "a.ply"},
        {"extract", "--timeout", "-1", "a.ply"},
        {"inspect"},
        {"inspect", "a.ply", "b.ply", "--chart", "c.svg"},
        {"-q", "--json", "extract", "a.ply"},
        {"embed", "in.ply", "out.ply"},
        {"embed", "--sample", "44100", "out.ply"},
        {"embed", "in.ply", "--text", "hello"},
        {"embed", "--sample", "44100", "a.ply", "b.ply", "--text", "hello"},
        {"embed", "in.ply", "out.ply", "--bits", "0101"},
        {"embed", "in.ply", "out.ply", "--bits", std::string(95, '0') + "2"},
        {"embed", "in.ply", "out.ply", "--text", "thirteen char"},
        {"embed", "in.ply", "out.ply", "--text", "caf\xC3\xA9"},
        {"embed", "in.ply", "out.ply", "--text", "a", "--bits", kBits},
        {"embed", "--sample", "5", "out.ply", "--text", "a"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const std::string& a : arguments) shown += a + " ";
        const Outcome run = Meshmark(arguments);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err, "") << shown;
    }
    for (const std::vector<std::string>& help :
         {std::vector<std::string>{"--help"}, {"extract", "--help"}, {"inspect", "--help"}, {"embed", "--help"}}) {
        const Outcome run = Meshmark(help);
        EXPECT_EQ(run.status, 0) << help[0];
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << help[0];
    }
    // rfind with start 0 returns 0 only if the output begins with this text; the version after it
    // is left open.
    EXPECT_EQ(Meshmark({"--version"}).out.rfind("meshmark ", 0), 0u);
}

// Each row names an input, an output and the one reason for which embed must refuse. The status
// gives the kind: 3 for an input that cannot be used, 4 for a file type that extraction does not
// read, 7 for a mark that could not be read back.
TEST(Cli, EmbedRefusesAModelThatExtractionCouldNotReadBack) {
    WorkDir dir;
    using meshmark::MeshFormat;
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::MakeSampleMesh(30000), "small.ply", MeshFormat::PlyBinary));
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::testing::RingMesh(3400), "rings.ply", MeshFormat::PlyBinary));
    // Quads over 41209 points: PLY holds them, STL would split them.
    auto quads = meshmark::testing::GridMesh(203, 203, false, {});
    auto polygons = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType row = 0; row + 1 < 203; ++row) {
        for (vtkIdType column = 0; column + 1 < 203; ++column) {
            // Points are numbered row by row, 203 to a row. The corners go round the cell, so the
            // first quad is 0, 1, 204, 203; listed row by row instead, its edges would cross.
            const vtkIdType quad[4] = {row * 203 + column, row * 203 + column + 1, (row + 1) * 203 + column + 1,
                                       (row + 1) * 203 + column};
            polygons->InsertNextCell(4, quad);
        }
    }
    // Replaces the grid's own polygons and keeps its points, so the model differs from a usable
    // one in its faces alone.
    quads->SetPolys(polygons);
    ASSERT_TRUE(meshmark::WriteMesh(quads, "quads.ply", MeshFormat::PlyBinary));
    WriteMarked("good.ply", meshmark::EncodeCodeWord(kBits));

    struct Case {
        std::string input, output;
        int status;
        const char* reason;
    };
    // missing.ply is not written anywhere in this test. "out.Ply" is refused for its mixed case,
    // while the first test writes both .ply and .PLY.
    const Case cases[] = {
        {"small.ply", "out.ply", 3, "30000 points after cleaning"},
        {"missing.ply", "out.ply", 3, "cannot read missing.ply"},
        {"notes.txt", "out.ply", 4, "extraction does not read notes.txt"},
        {"rings.ply", "out.ply", 7, "cannot reach the 0.6 share"},
        {"quads.ply", "out.stl", 7, "STL holds triangles only"},
        {"good.ply", "out.Ply", 4, "extraction would not read out.Ply"},
        {"ply.stl", "out.ply", 3, "ply.stl: is a PLY file (it begins with 'ply'), but its name ends in 'stl'"},
    };
    meshmark::testing::WriteBytes("notes.txt", "not a model");
    // A model of 44100 points, as many as the marked samples have, so that its size is no reason
    // to refuse it and the mismatch of name and content decides.
    ASSERT_TRUE(meshmark::WriteMesh(meshmark::MakeSampleMesh(44100), "ply.stl", MeshFormat::PlyAscii));
    for (const Case& c : cases) {
        const Outcome run = Meshmark({"embed", c.input, c.output, "--text", "refused"});
        EXPECT_EQ(run.status, c.status) << c.input;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.input << ": " << run.err;
        // Several rows share the name out.ply, so a file left by one refusal would fail the rows
        // after it as well.
        EXPECT_FALSE(fs::exists(c.output)) << c.input;
    }
}

}  // namespace
