// embed --to and trace as a user runs them, on both registries: copies
// marked for recipients, edited as users' tools edit them, traced back to
// their recipient; processes marking at once; a copy that cannot take its
// name; registries that cannot be used.
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "edited_copies.h"
#include "marking/read_back.h"
#include "model/load_model.h"
#include "reading/reading_trace.h"
#include "registry/file_digest.h"
#include "registry/issuing.h"
#include "registry/location.h"
#include "registry_backends.h"

namespace meshmark::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace meshmark::registry;

// embed's JSON: one indented object per copy.
std::string RandomBits(unsigned seed) {
    // The standard fixes the output of mt19937, so one seed gives the same 96 characters on every
    // platform and a failing run can be repeated.
    std::mt19937 random(seed);
    std::string bits;
    for (int i = 0; i < 96; ++i) bits += random() % 2 ? '1' : '0';
    return bits;
}

// Where the library reads the mark of a file: its last reference point.
std::array<double, 3> ReadingPoint(const fs::path& path) {
    // EXPECT_EQ only records a failed load and goes on, and the kept point is dereferenced below,
    // so pass only files whose reading keeps a point.
    const LoadedModel model = LoadModel(path.u8string());
    EXPECT_EQ(model.status, ModelLoadStatus::Loaded) << path;
    const ReadingTrace reading = TraceReading(model.mesh);
    return PointAt(model.mesh, KeptPoint(reading)->point.pointId);
}

// Runs the command line in a directory of its own against the registry at location_, once per
// backend. The tests act through Embed and Meshmark and check the result through Records, which
// opens the registry directly instead of relying on what the program printed.
class TraceCommandTest : public RegistryTest {
protected:
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // asked for here before any more work is done.
    void SetUp() override {
        RegistryTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        WriteUnmarked("sample.ply");
    }

    // A model nobody marked: the synthetic sample of 44100 points.
    static void WriteUnmarked(const std::string& path) {
        // ASSERT_TRUE returns from this function only and needs it to return void; a failed write
        // still marks the test as failed.
        ASSERT_TRUE(WriteMesh(MakeSampleMesh(44100), path, MeshFormat::PlyBinary));
    }

    // The registry is appended at call time, so a test that changes location_ between two calls
    // marks into the new one.
    Outcome Embed(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "embed");
        arguments.insert(arguments.end(), {"--registry", location_});
        return Meshmark(arguments);
    }

    // A registry that does not exist counts as one without records, so this can be asked after a
    // run that was refused. Any other registry error fails the test instead of passing for an
    // empty list.
    std::vector<Record> Records() {
        std::vector<Record> records;
        try {
            Open(false).ForEach([&](const Record& r) { records.push_back(r); });
        } catch (const RegistryError& error) {
            EXPECT_EQ(error.problem(), Problem::Missing) << error.what();
        }
        return records;
    }

    // As a member it is built after the base class and destroyed before it, so the relative paths
    // of the tests, sample.ply included, fall inside this directory.
    WorkDir work_;
};

// Marks three copies in one run and compares them with their records, then derives files from the
// first two and traces all 13 cases in a single run. Each case states the outcome, the recipients
// named and, for a copy, the reading that found it.
TEST_P(TraceCommandTest, EditedCopiesAreTracedToTheirRecipient) {
    fs::create_directory("copies");
    const Outcome marked =
        Embed({"--json", "sample.ply", "copies/{recipient}.ply", "--to", "Alice Studio", "--to", "Bob", "--to", "Carol",
               "--note", "by post"});
    // Fatal, because everything below reads the files this run should have written.
    ASSERT_EQ(marked.status, 0) << marked.err;
    const std::vector<json> reports = meshmark::testing::JsonLines(marked.out);
    ASSERT_EQ(reports.size(), 3u) << marked.out;
    const std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 3u);
    // Reports and records are paired by index, so copies have to be recorded in the order of the
    // --to options.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reports[i]["recipient"], records[i].recipient);
        EXPECT_EQ(reports[i]["recordId"], records[i].id);
        EXPECT_EQ(reports[i]["bits"], records[i].bits.Bits());
        EXPECT_EQ(records[i].state, CopyState::Issued);
        EXPECT_EQ(records[i].note, std::optional<std::string>("by post"));
        std::string reason;
        // The record holds the digest of the finished file, which is how an untouched copy can
        // later be reported as identical.
        EXPECT_EQ(DigestFile(reports[i]["output"].get<std::string>(), reason)->sha256, records[i].marked->sha256);
    }
    // The space in the recipient's name becomes an underscore in the file name only; the record
    // keeps the name as given.
    EXPECT_EQ(reports[0]["output"], "copies/Alice_Studio.ply");

    const fs::path alice = "copies/Alice_Studio.ply", bob = "copies/Bob.ply";
    const PlyTriangles a = ReadPlyTriangles(alice), b = ReadPlyTriangles(bob);
    // Rank 0 is the face nearest to the reading point. Consecutive runs of 30 ranks are the groups
    // that carry one code word character each, so the edits below can aim at chosen characters.
    const std::vector<std::size_t> byDistance = FacesByDistance(a, ReadingPoint(alice));
    std::vector<bool> nearer(a.faces.size(), false);
    // The code word has 103 characters of 30 faces each, 3090 faces in all, and the nearer half is
    // ranks 0 to 1544. As 1545 / 30 is 51.5, the border runs through the middle of group 51.
    for (std::size_t rank = 0; rank < 103 * 30 / 2; ++rank) nearer[byDistance[rank]] = true;
    // Every edit starts from a new copy of Alice's triangles, so edits do not add up. Returning
    // the name lets the call stand in the table of cases as its path.
    const auto edited = [&](const std::string& name, const std::function<void(PlyTriangles&)>& edit) {
        PlyTriangles copy = a;
        edit(copy);
        WritePlyTriangles(name, copy);
        return name;
    };
    // Two cases draw from this generator while the table is built. A braced list is evaluated from
    // left to right, so the draws repeat from run to run, but swapping those cases changes their
    // files.
    std::mt19937 random(7);
    const std::string unrelated = "unrelated.ply";
    // Marked with bits given by hand and without --to, so the file carries a mark that belongs to
    // none of the three recipients.
    const Outcome other = Meshmark({"embed", "sample.ply", unrelated, "--bits", RandomBits(11)});
    ASSERT_EQ(other.status, 0) << other.err;
    {
        // Both conversions start from the loaded mesh. STL stores the coordinates of each
        // triangle's corners and no point numbers, so that case shows that tracing survives the
        // loss of the numbering.
        const LoadedModel loaded = LoadModel(alice.u8string());
        ASSERT_TRUE(WriteMesh(loaded.mesh, "converted.obj", MeshFormat::Obj));
        ASSERT_TRUE(WriteMesh(loaded.mesh, "converted.stl", MeshFormat::StlBinary));
    }

    struct Case {
        std::string path;
        std::string outcome;
        std::set<std::string> recipients;  // of the verdict: the copy, or both copies of a mix
        std::string reading;               // the best candidate's, in part
    };
    // Building the table also writes the edited files, so all of them exist before trace starts.
    const std::vector<Case> cases = {
        {alice.u8string(), "identical", {"Alice Studio"}, ""},
        {edited("reversed.ply", ReverseCorners), "copy", {"Alice Studio"}, "reversed"},
        {edited("turned-by-one.ply", [](PlyTriangles& m) { TurnCorners(m, 1); }), "copy", {"Alice Studio"}, "turned by one"},
        {edited("turned-by-two.ply", [](PlyTriangles& m) { TurnCorners(m, 2); }), "copy", {"Alice Studio"}, "turned by two"},
        {edited("groups-turned.ply",
                [&](PlyTriangles& m) {
                    // Group 5 covers ranks 150 to 179. Turning faces at random in four groups
                    // disturbs at most 4 of the 103 characters, and the copy must still be found;
                    // a draw of 0 leaves a face as it was.
                    for (const int group : {5, 30, 60, 90}) {
                        for (std::size_t rank = group * 30; rank < group * 30 + 30u; ++rank) {
                            auto& face = m.faces[byDistance[rank]];
                            std::rotate(face.begin(), face.begin() + random() % 3, face.end());
                        }
                    }
                }),
         "copy", {"Alice Studio"}, "as is"},
        {edited("faces-reordered.ply", [](PlyTriangles& m) { ShuffleFaces(m, 3); }), "copy", {"Alice Studio"}, "as is"},
        {edited("points-renumbered.ply", [](PlyTriangles& m) { RenumberPoints(m, 5); }), "copy", {"Alice Studio"}, "as is"},
        {"converted.obj", "copy", {"Alice Studio"}, "as is"},
        {"converted.stl", "copy", {"Alice Studio"}, "as is"},
        {edited("mixed-faces.ply", [&](PlyTriangles& m) { m = MixFaces(a, b, [&](std::size_t) { return random() % 2; }); }),
         "mix", {"Alice Studio", "Bob"}, "as is"},
        {edited("mixed-by-distance.ply", [&](PlyTriangles& m) { m = MixFaces(a, b, [&](std::size_t i) { return !nearer[i]; }); }),
         "mix", {"Alice Studio", "Bob"}, "as is"},
        {"sample.ply", "none", {}, ""},
        {unrelated, "none", {}, ""},
    };
    // Four jobs may finish in any order, yet the results are matched to the cases by index below,
    // so the output has to follow the order of the arguments.
    std::vector<std::string> arguments = {"--json", "trace", "-j", "4", "--registry", location_};
    for (const Case& c : cases) arguments.push_back(c.path);
    const Outcome traced = Meshmark(arguments);
    EXPECT_EQ(traced.status, 1) << traced.err;  // the first model not traced: the unmarked one
    const std::vector<json> results = JsonLines(traced.out);
    ASSERT_EQ(results.size(), cases.size()) << traced.out << traced.err;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const json& r = results[i];
        SCOPED_TRACE(c.path + ": " + r.dump());
        EXPECT_EQ(r["path"], c.path);
        EXPECT_EQ(r["outcome"], c.outcome);
        EXPECT_EQ(r["status"], c.outcome == "none" ? 1 : 0);
        // Comparing whole sets ignores which copy of a mix comes first, and a recipient named
        // without cause fails as surely as a missing one.
        std::set<std::string> named;
        if (!r["identical"].is_null()) named.insert(r["identical"]["recipient"].get<std::string>());
        if (!r["mix"].is_null()) {
            named.insert(r["mix"]["first"]["recipient"].get<std::string>());
            named.insert(r["mix"]["second"]["recipient"].get<std::string>());
        } else if (c.outcome == "copy") {
            // Only the outcome "copy" has its best candidate's reading compared; for a mix both
            // names come from the mix object.
            named.insert(r["candidates"][0]["recipient"].get<std::string>());
            EXPECT_TRUE(r["candidates"][0]["confident"].get<bool>());
            EXPECT_NE(r["candidates"][0]["reading"].get<std::string>().find(c.reading), std::string::npos);
        }
        EXPECT_EQ(named, c.recipients);
        for (const std::string& recipient : c.recipients) {
            EXPECT_NE(r["verdict"].get<std::string>().find(recipient), std::string::npos);
        }
        // A copy that is read names every reading, with bits even where its check fails.
        if (c.outcome != "identical") {
            ASSERT_EQ(r["readings"].size(), 4u);
            for (const json& reading : r["readings"]) EXPECT_EQ(reading["bits"].get<std::string>().size(), 96u);
        }
        // Weak candidates may be listed for an unmarked or unrelated model. The first is the best,
        // so it is enough that this one is not confident.
        if (c.outcome == "none") {
            EXPECT_TRUE(r["candidates"].empty() || !r["candidates"][0]["confident"].get<bool>());
            EXPECT_NE(r["verdict"].get<std::string>().find("no copy in the registry matches"), std::string::npos);
        }
    }

    // The same in words, model by model.
    const Outcome words = Meshmark({"trace", "--registry", location_, alice.u8string(), "mixed-faces.ply", "sample.ply"});
    // One untraced model among three is enough for status 1, although the other two were traced.
    EXPECT_EQ(words.status, 1) << words.err;
    EXPECT_NE(words.out.find(alice.u8string() + ": issued to Alice Studio on "), std::string::npos) << words.out;
    EXPECT_NE(words.out.find("mixed-faces.ply: a mix of two copies: "), std::string::npos) << words.out;
    EXPECT_NE(words.out.find("sample.ply: no copy in the registry matches"), std::string::npos) << words.out;
    EXPECT_NE(words.out.find("3 models: 2 traced, 1 not traced, 0 unreadable, 0 failed"), std::string::npos) << words.out;
}

// Six real processes share one registry, so nothing held in the memory of a single process can
// keep their bits apart.
TEST_P(TraceCommandTest, ProcessesMarkingAtOnceNeverShareBits) {
    constexpr int kProcesses = 6;
    meshmark::cli::Children children;
    for (int i = 0; i < kProcesses; ++i) {
        meshmark::cli::ChildCommand command;
        command.program = fs::u8path(MESHMARK_TEST_PROGRAM);
        command.arguments = {"embed", "sample.ply", "copy-" + std::to_string(i) + ".ply", "--to",
                             "recipient " + std::to_string(i), "--registry", location_};
        // The children get relative names, which resolve only in the test's own directory. Each
        // also has its own output files, so messages do not mix.
        command.directory = fs::current_path();
        command.output = "out-" + std::to_string(i) + ".txt";
        command.errors = "err-" + std::to_string(i) + ".txt";
        // Start gives a value that tests false on success.
        ASSERT_FALSE(children.Start(static_cast<std::size_t>(i), command));
    }
    for (int i = 0; i < kProcesses; ++i) {
        // Children end in any order; the tag is the number given to Start and leads to the error
        // file of the one that ended.
        const auto [tag, end] = children.WaitAny();
        EXPECT_EQ(end.status, 0) << ReadBytes("err-" + std::to_string(tag) + ".txt");
    }
    const std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kProcesses));
    // Six records make 15 pairs, and each pair must differ enough, not merely be unequal.
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].state, CopyState::Issued);
        for (std::size_t j = i + 1; j < records.size(); ++j) {
            EXPECT_GE(Distance(records[i].bits, records[j].bits), kMinDistance) << i << " " << j;
        }
        // Records come in whatever order the processes got there, so the file is found through the
        // recipient: "recipient " is 10 characters long, and "recipient 4" leads to copy-4.ply.
        const std::string file = "copy-" + records[i].recipient.substr(10) + ".ply";
        std::string reason;
        EXPECT_EQ(DigestFile(file, reason)->sha256, records[i].marked->sha256) << file;
    }
}

TEST_P(TraceCommandTest, ACopyThatCannotTakeItsNameLeavesNoRecord) {
    // A folder where the first copy's file should go: the rename into place fails.
    fs::create_directories("copies/Alice.ply/inside");
    // Alice's copy fails, and Bob's, whose name is free, must not appear either: the copies of one
    // run succeed or fail together, with status 8 in both reports.
    const Outcome run = Embed({"--json", "sample.ply", "copies/{recipient}.ply", "--to", "Alice", "--to", "Bob", "--force"});
    EXPECT_EQ(run.status, 8) << run.err;
    const std::vector<json> reports = meshmark::testing::JsonLines(run.out);
    ASSERT_EQ(reports.size(), 2u) << run.out;
    for (const json& report : reports) {
        EXPECT_EQ(report["status"], 8);
        EXPECT_TRUE(report["recordId"].is_null()) << report.dump();
    }
    EXPECT_NE(run.err.find("cannot write copies/Alice.ply"), std::string::npos) << run.err;
    // Bits set aside for the run must be given back, or the registry would list copies that do not
    // exist.
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(fs::exists("copies/Bob.ply"));
    EXPECT_TRUE(fs::is_directory("copies/Alice.ply/inside"));
}

// Each case spoils a registry that holds one copy, then checks that marking ends with status 10,
// writes no file and leaves the registry as it was, and that trace reads it only where that is
// still possible.
TEST_P(TraceCommandTest, ARegistryThatCannotBeUsedStopsMarkingAndWritesNothing) {
    const bool sqlite = GetParam() == Backend::Sqlite;
    fs::create_directory("copies");
    struct Case {
        const char* name;
        bool sqlite, postgres;
        std::function<void()> spoil;  // on a registry holding one copy
        bool traceReads;              // trace still reads it: only writing is refused
    };
    // The lambdas capture by reference and run later in the loop, so they see the location_ of
    // their own case and may replace it.
    const std::vector<Case> cases = {
        {"damaged", true, false,
         [&] {
             // 5000 letters lack the header that an SQLite database begins with, so the file is
             // there but is no database.
             fs::remove(fs::u8path(location_));
             WriteBytes(fs::u8path(location_), std::string(5000, 't'));
         },
         false},
        {"not a registry's tables", false, true, [&] { EXPECT_EQ(Execute("DROP TABLE copies"), ""); }, false},
        {"newer", true, true, [&] { EXPECT_EQ(Execute("UPDATE schema_version SET version = 99"), ""); }, false},
        {"read-only", false, true,
         [&] {
             // The database name stands between "@/" and "?": from "user@/db1?host=x" this cuts
             // "db1".
             const std::size_t start = location_.find("@/") + 2;
             const std::string database = location_.substr(start, location_.find('?') - start);
             // PostgreSQL applies this setting to sessions opened afterwards, which the command's
             // own will be. Reading still works in them, so trace is expected to succeed.
             EXPECT_EQ(Execute("ALTER DATABASE " + database + " SET default_transaction_read_only = on"), "");
         },
         true},
        {"unreachable", true, true,
         [&] {
             if (sqlite) {
                 // A path that runs through a regular file can be neither opened nor created.
                 WriteBytes(folder_.path() / "a file", "");
                 location_ = (folder_.path() / "a file" / "copies.sqlite").u8string();
             } else {
                 location_ = PostgresServer::ClosedUrl();
             }
         },
         // A file that cannot be there holds no copies to read.
         sqlite},
    };
    for (const Case& c : cases) {
        // SQLite runs three of the cases and PostgreSQL four; "newer" and "unreachable" apply to
        // both.
        if (!(sqlite ? c.sqlite : c.postgres)) continue;
        SCOPED_TRACE(c.name);
        // The previous case left its registry spoiled, and maybe location_ changed, so each case
        // starts at a new place.
        location_ = FreshLocation();
        Open(true).Reserve(SourceModel{std::string(64, 'a'), "other.ply", 50000}, {{"first"}});
        c.spoil();
        // Taken after the spoiling, so that a difference found later can only come from the
        // commands run in between.
        const std::string before = Snapshot();
        for (const bool inJson : {false, true}) {
            std::vector<std::string> arguments = {"sample.ply", "copies/{recipient}.ply", "--to", "Alice", "--to", "Bob"};
            if (inJson) arguments.insert(arguments.begin(), "--json");
            const Outcome run = Embed(arguments);
            EXPECT_EQ(run.status, 10) << run.err;
            EXPECT_NE(run.err.find(DisplayName(location_)), std::string::npos) << run.err;
            EXPECT_TRUE(fs::is_empty("copies"));
        }
        EXPECT_EQ(Snapshot(), before);
        const Outcome traced = Meshmark({"trace", "--registry", location_, "sample.ply"});
        // Status 1 means the registry was read and holds no copy matching the unmarked sample; 10
        // means it could not be used.
        EXPECT_EQ(traced.status, c.traceReads ? 1 : 10) << traced.err;
    }
}

// Nine refused commands and one accepted one share a directory and a registry, so the two records
// at the end also show that no refusal left a record behind.
TEST_P(TraceCommandTest, RecipientsAndTheirFilesAreCheckedBeforeAnyWork) {
    // Windows line ends, an empty line and a line of spaces: only "Dana" and "Eve Ltd." may come
    // out as recipients.
    WriteBytes("list.txt", "Dana\r\n\n  \nEve Ltd.\n");
    fs::create_directory("folder");
    fs::create_directory("copies");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string words;
    };
    // "A/B" and "A:B" end in the same file name, and "Alice" and "alice" would on file systems
    // that ignore case, so both pairs must be refused before one copy overwrites the other.
    const std::vector<Case> cases = {
        {{"sample.ply", "out.ply", "--to", "Alice", "--text", "hi"}, 2, "without --bits and --text"},
        {{"sample.ply", "out.ply", "--to", "Alice", "--to", "Bob"}, 2, "{recipient}"},
        {{"sample.ply", "copies/{recipient}.ply", "--to", "A/B", "--to", "A:B"}, 2, "would both be written to"},
        {{"sample.ply", "copies/{recipient}.ply", "--to", "Alice", "--to", "alice"}, 2, "would both be written to"},
        {{"sample.ply", "copies/{recipient}.ply", "--to", " "}, 2, "empty"},
        {{"sample.ply", "copies/{recipient}.xyz", "--to", "Alice"}, 4, "extraction would not read"},
        {{"--sample", "44100", "copies/{recipient}.ply", "--to", "Alice"}, 2, "INPUT"},
        {{"sample.ply", "copies/{recipient}.ply", "--to-file", "missing.txt"}, 2, "cannot read missing.txt"},
        {{"sample.ply", "copies/{recipient}.ply", "--note", "alone"}, 2, "--note goes with --to"},
        {{"sample.ply", "folder", "--to-file", "list.txt"}, 0, ""},
    };
    for (const Case& c : cases) {
        // Reads the third and fourth arguments, so every case needs at least four.
        SCOPED_TRACE(c.arguments[2] + " " + c.arguments[3]);
        const Outcome run = Embed(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        // An empty string is found in any text, so the accepted case passes here whatever was
        // printed.
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        if (c.status != 0) {
            EXPECT_TRUE(fs::is_empty("copies"));
        }
    }
    // With a folder as output, the names are built from the input's name and the recipient's.
    EXPECT_TRUE(fs::exists("folder/sample-Dana.ply"));
    EXPECT_TRUE(fs::exists("folder/sample-Eve_Ltd_.ply"));
    const std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].recipient, "Eve Ltd.");
}

// Five tests for two backends make ten runs, with the backend in the name of each.
INSTANTIATE_TEST_SUITE_P(Backends, TraceCommandTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace meshmark::testing
