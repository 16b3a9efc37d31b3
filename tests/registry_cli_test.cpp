// meshmark registry as a user runs it: list, show and export of the copies
// in a registry, the per-user default and the variable, a registry that is
// missing or cannot be used, and a team registry's URL, whose password no
// output shows.
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "postgres_server.h"
#include "registry/location.h"
#include "registry/registry.h"
#include "registry/test_records.h"

namespace meshmark::testing {
namespace {

namespace fs = std::filesystem;
using namespace meshmark::registry;
using json = nlohmann::json;

// Sets an environment variable of this process, or removes it when `value` is empty of a string.
// On Windows _putenv_s removes a variable given "", so there an empty value and an absent one come
// to the same.
void SetVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
        // The last argument 1 makes setenv replace a value that is already there.
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

// The variables that choose the registry, set for the commands a test runs
// and put back afterwards.
class RegistryCommandTest : public ::testing::Test {
protected:
    // Saves both variables before changing either, then points the per-user data folder into the
    // work folder and clears the registry variable, so a command without --registry falls back to
    // a file under "data".
    void SetUp() override {
        for (const char* name : {"MESHMARK_REGISTRY", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            // Copied into a string at once, because the pointer from getenv may go stale as soon
            // as the environment changes. An absent variable is kept as nullopt, apart from one
            // set to "".
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // No test may reach the user's own registry.
        SetVariable("XDG_DATA_HOME", (work_.path() / "data").u8string());
        SetVariable("MESHMARK_REGISTRY", std::nullopt);
    }
    // GoogleTest calls this after a failed ASSERT as well, so the variables are put back then too.
    // A saved nullopt removes the variable again.
    void TearDown() override {
        for (const auto& [name, value] : saved_) SetVariable(name, value);
    }

    // A registry with copies whose free text needs escaping and quoting.
    std::vector<Record> Fill(const std::string& location) {
        // Opened for writing, which creates the registry if need be. It closes when Fill returns,
        // before the tests run their commands on it.
        Registry registry = Registry::Open(location, OpenOptions{true});
        const SourceModel model{std::string(64, 'a'), "bunny, \"big\".ply", 41234};
        // Two copies with a marked file, the second with quotes, a comma and a line break in the
        // recipient and a comma in the note. These are the characters that the line, JSON and CSV
        // outputs each have to treat specially.
        std::vector<registry::testing::TestRecord> records = {
            {model, {"alice"}, FileDigest{std::string(64, 'b'), 1234}},
            {model, {"Bob \"B\", Ltd.\nsecond line", std::string("sent, by post")}, FileDigest{std::string(64, 'c'), 99}},
        };
        std::vector<std::int64_t> ids = registry::testing::AddRecords(registry, records);
        // The third copy is reserved without a marked file, so the outputs also meet a record
        // whose `marked` and `note` are empty.
        ids.push_back(registry.Reserve(model, {{"carol"}}).at(0).id);
        // Read back from the registry instead of built from the input, so the records carry the
        // ids, times and bits as stored. The order is that of `ids`: the two marked copies, then
        // the reserved one.
        std::vector<Record> filled;
        for (const std::int64_t id : ids) filled.push_back(*registry.Find(id));
        return filled;
    }

    WorkDir work_;
    // Name and former value of each variable, with nullopt for one that was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The fields of a CSV text, line by line (RFC 4180: quoted fields may hold
// commas, doubled quotes and line breaks).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Starts with one line holding one empty field, so lines.back().back() is at each step the
    // field being filled. For example, "a""b" with its outer quotes opens, takes a, turns the
    // doubled quote into one, takes b and closes, giving a"b.
    std::vector<std::vector<std::string>> lines(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Must be tested before the closing quote: a quote followed by another is a literal
            // one, and the ++i skips its twin, which would otherwise close the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                lines.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                lines.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            lines.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The 1 is the size of the new line: one empty field, ready to be filled.
            lines.emplace_back(1);
            ++i;
        } else {
            // A lone line feed or carriage return outside quotes lands here as ordinary text, so
            // an export with the wrong line ends gives too few rows instead of passing.
            lines.back().back() += c;
        }
    }
    // Each CRLF opens a new line, so "id" CRLF "7" CRLF leaves three entries, the last one empty.
    // An export without its final CRLF would lose its last row here and fail the caller's row
    // count.
    lines.pop_back();  // after the last CRLF
    return lines;
}

// Compares the same three copies through each output: the plain list, the list as JSON, show in
// both forms, and both exports. The objects of the JSON list serve as the reference for show and
// for the JSONL export.
TEST_F(RegistryCommandTest, CopiesAreListedShownAndExported) {
    const std::string location = (work_.path() / "copies.sqlite").u8string();
    const std::vector<Record> copies = Fill(location);

    const Outcome listed = Meshmark({"registry", "list", "--registry", location});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::istringstream lines(listed.out);
    for (const Record& copy : copies) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        // stoll stops at the first character that is no digit, so this reads the id at the start
        // of the line. Pairing one line with one copy works because the line break in a recipient
        // is printed as a backslash and an n.
        EXPECT_EQ(std::stoll(line), copy.id);
        EXPECT_NE(line.find(copy.time), std::string::npos) << line;
    }
    EXPECT_NE(listed.out.find("Bob \"B\", Ltd.\\nsecond line"), std::string::npos) << listed.out;

    const Outcome listedJson = Meshmark({"--json", "registry", "list", "--registry", location});
    ASSERT_EQ(listedJson.status, 0) << listedJson.err;
    const std::vector<nlohmann::json> objects = JsonLines(listedJson.out);
    ASSERT_EQ(objects.size(), copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const Record& copy = copies[i];
        const nlohmann::json& object = objects[i];
        EXPECT_EQ(object["id"], copy.id);
        EXPECT_EQ(object["recipient"], copy.recipient);
        EXPECT_EQ(object["bits"], copy.bits.Bits());
        EXPECT_EQ(object["state"], copy.marked ? "issued" : "reserved");
        EXPECT_EQ(object["model"]["fileName"], copy.model.fileName);
        EXPECT_EQ(object["markedFile"].is_null(), !copy.marked);
        // A reserved copy has null here and no size to compare, and copy.marked may not be
        // dereferenced when it is empty.
        if (copy.marked) {
            EXPECT_EQ(object["markedFile"]["size"], copy.marked->size);
        }
        EXPECT_EQ(object["note"].is_null(), !copy.note);

        const Outcome shown = Meshmark({"registry", "show", std::to_string(copy.id), "--registry", location});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.out.find(copy.bits.Bits()), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find(copy.model.sha256), std::string::npos) << shown.out;
        // Here --json comes after the subcommand, while the list above has it in front; both
        // places must work.
        const Outcome shownJson = Meshmark({"registry", "show", std::to_string(copy.id), "--json", "--registry", location});
        EXPECT_EQ(JsonLines(shownJson.out), std::vector<nlohmann::json>{object});
    }

    const Outcome jsonl = Meshmark({"registry", "export", "--format", "jsonl", "--registry", location});
    EXPECT_EQ(jsonl.status, 0) << jsonl.err;
    EXPECT_EQ(JsonLines(jsonl.out), objects);

    const Outcome csv = Meshmark({"registry", "export", "--format", "csv", "--registry", location});
    EXPECT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::vector<std::string>> rows = ParseCsv(csv.out);
    // One more than the copies, for the header. The line break inside a quoted recipient must not
    // count as a row.
    ASSERT_EQ(rows.size(), copies.size() + 1);
    const std::vector<std::string>& header = rows[0];
    // Columns are found by their header name, so their order may change without breaking the test.
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::vector<std::string>& row = rows[i + 1];
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[column("id")], std::to_string(copies[i].id));
        EXPECT_EQ(row[column("recipient")], copies[i].recipient);
        EXPECT_EQ(row[column("model_file")], copies[i].model.fileName);
        EXPECT_EQ(row[column("bits")], copies[i].bits.Bits());
        // CSV has no null, so a missing note and a missing hash are both expected as empty fields,
        // where the JSON has null.
        EXPECT_EQ(row[column("note")], copies[i].note.value_or(""));
        EXPECT_EQ(row[column("marked_sha256")], copies[i].marked ? copies[i].marked->sha256 : "");
    }
}

// The two registries are given different sizes, three copies in `named` and four in `own`, so the
// number of listed lines tells which one a command used.
TEST_F(RegistryCommandTest, TheRegistryIsChosenByOptionThenVariableThenPerUserFile) {
    const std::string named = (work_.path() / "named.sqlite").u8string();
    const std::string given = (work_.path() / "given.sqlite").u8string();
    const std::string own = (work_.path() / "data" / "meshmark" / "registry.sqlite").u8string();
    const std::int64_t inNamed = Fill(named).front().id;
    // Nothing here makes the folders data/meshmark; opening the registry for writing has to do
    // that.
    Fill(own);
    // A temporary, closed at the end of the statement. Its one reservation brings the per-user
    // file from three copies to four.
    Registry(Registry::Open(own, OpenOptions{true})).Reserve(SourceModel{std::string(64, 'd'), "x.ply", 1}, {{"own"}});

    const auto count = [](const Outcome& run) { return JsonLines(run.out).size(); };
    EXPECT_EQ(count(Meshmark({"--json", "registry", "list"})), 4u);  // the per-user file
    SetVariable("MESHMARK_REGISTRY", named);
    // The per-user file with its four copies still exists, so three lines show that the variable
    // goes before it.
    EXPECT_EQ(count(Meshmark({"--json", "registry", "list"})), 3u);
    EXPECT_EQ(Meshmark({"registry", "show", std::to_string(inNamed)}).status, 0);
    // An option names a registry that holds nothing yet: listed empty, not made.
    const Outcome none = Meshmark({"registry", "list", "--registry", given});
    // MESHMARK_REGISTRY still names the filled registry, so the empty list also shows that the
    // option goes before the variable. An empty registry is a success with a remark on stderr, not
    // a failure.
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find(given + " holds none yet"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(fs::u8path(given)));
    const Outcome noCopy = Meshmark({"--json", "registry", "show", "1", "--registry", given});
    EXPECT_EQ(noCopy.status, 11);
    // Asked again after show, since a command that reads must not create the file either, even
    // when it fails.
    EXPECT_FALSE(fs::exists(fs::u8path(given)));
}

// Runs each failing command twice, plain and with --json. The expected statuses fall into three
// groups: 11 for a copy that is not there, 10 for a registry that cannot be used, and 2 for wrong
// arguments.
TEST_F(RegistryCommandTest, FailuresSayWhichRegistryAndWhatIsWrong) {
    const std::string location = (work_.path() / "copies.sqlite").u8string();
    const std::int64_t id = Fill(location).front().id;
    // An existing file that is not a database, as opposed to a missing one, which the previous
    // test expects to be listed as empty.
    WriteBytes(work_.path() / "text.sqlite", std::string(5000, 't'));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string words;
    };
    const std::vector<Case> cases = {
        {{"registry", "show", std::to_string(id + 100), "--registry", location}, 11, location + ": no copy #"},
        {{"registry", "list", "--registry", (work_.path() / "text.sqlite").u8string()}, 10, "not an SQLite database"},
        {{"registry", "export", "--format", "csv", "--registry", (work_.path() / "text.sqlite").u8string()}, 10,
         "not an SQLite database"},
        {{"registry", "list", "--registry", PostgresServer::WithPassword(PostgresServer::ClosedUrl())}, 10, "cannot connect"},
        {{"registry"}, 2, "give list, show ID or export"},
        {{"registry", "show", "--registry", location}, 2, "give the id of a copy"},
        {{"registry", "show", "first", "--registry", location}, 2, "registry show"},
        {{"registry", "export", "--registry", location}, 2, "--format"},
        {{"registry", "export", "--format", "xml", "--registry", location}, 2, "csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const Outcome run = Meshmark(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        // Matters for the case whose URL carries a password: the connection error names the
        // registry and could repeat the URL whole.
        EXPECT_EQ(run.err.find("Secret-Word"), std::string::npos) << run.err;
        std::vector<std::string> withJson = c.arguments;
        // In front of the subcommand, so that the option is already known when the arguments after
        // it turn out to be wrong.
        withJson.insert(withJson.begin(), "--json");
        const Outcome inJson = Meshmark(withJson);
        // Even a usage error must give exactly one JSON object on stdout. The check stops the
        // test, because the next one takes element 0.
        ASSERT_EQ(JsonLines(inJson.out).size(), 1u) << inJson.out << inJson.err;
        EXPECT_EQ(JsonLines(inJson.out)[0]["status"], c.status);
        EXPECT_EQ(inJson.out.find("Secret-Word"), std::string::npos) << inJson.out;
    }
}

TEST_F(RegistryCommandTest, ATeamRegistryIsListedThroughItsUrl) {
    std::string whyNot;
    PostgresServer* server = PostgresServer::Shared(whyNot);
    // Has to come before the skip: an installed server that does not start is a failure, and just
    // a machine without PostgreSQL skips the test.
    if (server == nullptr && PostgresServer::Installed()) FAIL() << whyNot;
    if (server == nullptr) GTEST_SKIP() << whyNot;
    const std::string url = server->NewDatabase();
    const std::vector<Record> copies = Fill(url);
    // The copies are written through the plain URL and read through the one with a password, so
    // both must lead to the same database.
    const std::string withPassword = PostgresServer::WithPassword(url);
    const Outcome listed = Meshmark({"--json", "registry", "list", "--registry", withPassword});
    EXPECT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(JsonLines(listed.out).size(), copies.size());
    // Element 1 is the recipient with quotes and a line break, the hardest of the three to carry
    // through the database and JSON unchanged.
    EXPECT_EQ(JsonLines(listed.out)[1]["recipient"], copies[1].recipient);
    const Outcome shown = Meshmark({"registry", "show", std::to_string(copies[0].id), "--registry", withPassword});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.find("Secret-Word"), std::string::npos) << shown.out;
    // The registry is still named in the output, in the form DisplayName gives, so hiding the
    // password by leaving out the location would fail.
    EXPECT_NE(shown.out.find(DisplayName(withPassword)), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace meshmark::testing
