// The registry of marked copies, on SQLite and on a PostgreSQL server of the
// test's own, through one table of cases: copies reserved, issued, found,
// listed and removed; bits that clash refused; processes writing at once;
// registries that cannot be used, refused without a write; and matching
// readings with undecided and wrong bits.
#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "registry/issuing.h"
#include "registry/location.h"
#include "registry/sql.h"
#include "registry/test_records.h"
#include "registry_backends.h"
#include "tools/meshmark/os.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace meshmark::testing {
namespace {

namespace fs = std::filesystem;
using namespace meshmark::registry;

std::string Hex64(unsigned long long value) {
    char text[65];
    std::snprintf(text, sizeof text, "%064llx", value);
    return text;
}

SourceModel Model(int n) { return SourceModel{Hex64(1000 + n), "model " + std::to_string(n) + ".ply", 40001 + n}; }
FileDigest MarkedFile(int n) { return FileDigest{Hex64(0xF00000 + n), 1000u + n}; }

// Every field, so that two records compare whole.
std::string Fields(const Record& r) {
    std::ostringstream out;
    out << r.id << '|' << r.recipient << '|' << r.model.sha256 << '|' << r.model.fileName << '|' << r.model.pointCount
        << '|' << r.bits.Bits() << '|' << r.text.value_or("-") << '|' << r.drawn << '|'
        << (r.state == CopyState::Issued) << '|' << (r.marked ? r.marked->sha256 + ":" + std::to_string(r.marked->size) : "-")
        << '|' << r.time << '|' << r.toolVersion << '|' << r.note.value_or("-");
    return out.str();
}

std::vector<Record> AllCopies(Registry& registry) {
    std::vector<Record> records;
    registry.ForEach([&](const Record& record) { records.push_back(record); });
    return records;
}

struct Failure {
    std::optional<Problem> problem;
    std::string message;
};

template <typename Operation>
Failure Attempt(Operation operation) {
    try {
        operation();
    } catch (const RegistryError& error) {
        return {error.problem(), error.what()};
    }
    return {};
}

TEST_P(RegistryTest, CopiesAreReservedIssuedFoundListedAndRemoved) {
    Registry registry = Open(true);
    const std::vector<CopyRequest> requests = {
        {"alice", std::string("sent by post")}, {"bob"}, {"Zoë \"Z\", second line\nthird ✓"}};
    const std::vector<Record> reserved = registry.Reserve(Model(1), requests);
    ASSERT_EQ(reserved.size(), requests.size());
    const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (std::size_t i = 0; i < reserved.size(); ++i) {
        const Record& copy = reserved[i];
        SCOPED_TRACE(copy.recipient);
        EXPECT_EQ(copy.recipient, requests[i].recipient);
        EXPECT_EQ(copy.note, requests[i].note);
        EXPECT_EQ(copy.model.sha256, Model(1).sha256);
        EXPECT_EQ(copy.model.fileName, Model(1).fileName);
        EXPECT_EQ(copy.model.pointCount, Model(1).pointCount);
        EXPECT_TRUE(copy.drawn);
        EXPECT_EQ(copy.state, CopyState::Reserved);
        EXPECT_FALSE(copy.marked);
        EXPECT_TRUE(std::regex_match(copy.time, utc)) << copy.time;
        EXPECT_FALSE(copy.toolVersion.empty());
        EXPECT_GE(Distance(copy.bits, UnmarkedReading()), kMinDistance);
        for (std::size_t k = 0; k < i; ++k) {
            EXPECT_GE(Distance(copy.bits, reserved[k].bits), kMinDistance);
            EXPECT_LT(reserved[k].id, copy.id);
        }
    }

    // Bits given by the caller, as text, for another model.
    Payload given = RandomPayload();
    while (FirstClash(given, {})) given = RandomPayload();
    const std::vector<Record> chosen = registry.Reserve(Model(2), {{"carol", std::nullopt, given, std::string("hello")}});
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].bits, given);
    EXPECT_FALSE(chosen[0].drawn);
    EXPECT_EQ(chosen[0].text, "hello");

    const Record issued = registry.Complete(reserved[0].id, MarkedFile(1));
    EXPECT_EQ(issued.state, CopyState::Issued);
    ASSERT_TRUE(issued.marked);
    EXPECT_EQ(issued.marked->sha256, MarkedFile(1).sha256);
    EXPECT_EQ(issued.marked->size, MarkedFile(1).size);
    EXPECT_EQ(Attempt([&] { registry.Complete(reserved[0].id, MarkedFile(2)); }).problem, Problem::Invalid);
    EXPECT_EQ(Attempt([&] { registry.Complete(chosen[0].id + 1000, MarkedFile(2)); }).problem, Problem::NotFound);

    const std::vector<Record> identical = registry.FindByMarkedFile(MarkedFile(1).sha256);
    ASSERT_EQ(identical.size(), 1u);
    EXPECT_EQ(Fields(identical[0]), Fields(issued));
    EXPECT_TRUE(registry.FindByMarkedFile(MarkedFile(2).sha256).empty());
    EXPECT_FALSE(registry.Find(chosen[0].id + 1000));

    std::vector<std::string> listed;
    for (const Record& record : AllCopies(registry)) listed.push_back(Fields(record));
    const std::vector<std::string> expected = {Fields(issued), Fields(reserved[1]), Fields(reserved[2]),
                                               Fields(chosen[0])};
    EXPECT_EQ(listed, expected);

    EXPECT_TRUE(registry.Remove(reserved[1].id));
    EXPECT_FALSE(registry.Remove(reserved[1].id));
    EXPECT_FALSE(registry.Find(reserved[1].id));
    EXPECT_EQ(AllCopies(registry).size(), 3u);

    // A reader sees the same and cannot write.
    Registry reader = Open(false);
    ASSERT_TRUE(reader.Find(reserved[2].id));
    EXPECT_EQ(Fields(*reader.Find(reserved[2].id)), Fields(reserved[2]));
    EXPECT_EQ(Attempt([&] { reader.Reserve(Model(1), {{"dave"}}); }).problem, Problem::ReadOnly);
}

TEST_P(RegistryTest, RequestsEitherDatabaseWouldStoreDifferentlyAreRefused) {
    Registry registry = Open(true);
    SourceModel upperCase = Model(1), shortHash = Model(1), badName = Model(1);
    std::transform(upperCase.sha256.begin(), upperCase.sha256.end(), upperCase.sha256.begin(), ::toupper);
    upperCase.sha256.replace(0, 1, "A");
    shortHash.sha256.pop_back();
    badName.fileName = "model\xff.ply";
    const std::vector<std::pair<SourceModel, CopyRequest>> cases = {
        {Model(1), {""}},
        {Model(1), {"bad \xff byte"}},
        {Model(1), {"over\xc0\xaflong"}},
        {Model(1), {std::string("nul\0inside", 10)}},
        {Model(1), {"surrogate \xed\xa0\x80"}},
        {Model(1), {"ann", std::string("cut \xe2\x82")}},
        {Model(1), {"ann", std::nullopt, std::nullopt, std::string("text without its bits")}},
        {upperCase, {"ann"}},
        {shortHash, {"ann"}},
        {badName, {"ann"}},
    };
    const std::string before = Snapshot();
    for (const auto& c : cases) {
        const Failure failure = Attempt([&] { registry.Reserve(c.first, {c.second}); });
        EXPECT_EQ(failure.problem, Problem::Invalid) << c.second.recipient << ": " << failure.message;
    }
    EXPECT_EQ(Snapshot(), before);
    // What is well-formed is kept as it was given.
    const std::string text = "Zoë 🙂 \"\t\x7f";
    EXPECT_EQ(registry.Reserve(Model(1), {{text, text}}).at(0).note, text);
}

// A payload of 48 ones at known places, and others at a chosen distance.
Payload Pattern(int flippedOnes, int flippedZeros) {
    std::string bits;
    for (int i = 0; i < kWatermarkBitCount; ++i) bits += i % 2 == 0 ? '1' : '0';
    for (int i = 0; i < flippedOnes; ++i) bits[2 * i] = '0';
    for (int i = 0; i < flippedZeros; ++i) bits[2 * i + 1] = '1';
    return *Payload::FromBits(bits);
}

TEST_P(RegistryTest, GivenBitsThatWouldBeConfusedAreRefusedWithoutAWrite) {
    struct Case {
        const char* name;
        int model;  // 1: the model of the copy holding Pattern(0, 0)
        std::vector<Payload> bits;
        std::optional<Problem> problem;
        const char* words;
    };
    std::string nearZero(kWatermarkBitCount, '0'), farEnoughFromZero(kWatermarkBitCount, '0');
    for (int i = 0; i < kMinDistance - 1; ++i) nearZero[i * 4] = '1';
    for (int i = 0; i < kMinDistance; ++i) farEnoughFromZero[i * 4] = '1';
    const std::vector<Case> cases = {
        {"the very bits of a copy of another model", 2, {Pattern(0, 0)}, Problem::Conflict, "already recorded for copy #"},
        {"one place too close to a copy of the model", 1, {Pattern(12, 11)}, Problem::Conflict, "in only 23 places"},
        {"far enough from a copy of the model", 1, {Pattern(12, 12)}, std::nullopt, ""},
        {"close to a copy of another model", 2, {Pattern(1, 0)}, std::nullopt, ""},
        {"too close to what unmarked models read", 2, {*Payload::FromBits(nearZero)}, Problem::Conflict, "all zeros"},
        {"far enough from what unmarked models read", 2, {*Payload::FromBits(farEnoughFromZero)}, std::nullopt, ""},
        {"two copies of one request too close to each other", 3, {Pattern(20, 20), Pattern(30, 22)}, Problem::Conflict,
         "in only 12 places"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        location_ = FreshLocation();
        Registry registry = Open(true);
        registry.Reserve(Model(1), {{"holder", std::nullopt, Pattern(0, 0)}});
        std::vector<CopyRequest> requests;
        for (const Payload& bits : c.bits) requests.push_back({"newcomer", std::nullopt, bits});
        const std::string before = Snapshot();
        const Failure failure = Attempt([&] { registry.Reserve(Model(c.model), requests); });
        EXPECT_EQ(failure.problem, c.problem) << failure.message;
        EXPECT_NE(failure.message.find(c.words), std::string::npos) << failure.message;
        if (c.problem) {
            EXPECT_EQ(Snapshot(), before);
        } else {
            EXPECT_EQ(AllCopies(registry).size(), 1 + c.bits.size());
        }
    }
}

TEST_P(RegistryTest, ProcessesWritingAtOnceNeverShareOrCrowdBits) {
    // Processes on one model, on a registry none of them has created yet (they
    // race to create it too): four compete for given bits, two draw theirs.
    // Given bits come in groups, one variant per competitor, each a bit away
    // from the others of its group: a registry that let two writers check
    // before either wrote would keep two of a group.
    constexpr int kCompetitors = 4, kDrawers = 2, kGroups = 6, kDrawnEach = 8;
    std::vector<Payload> groups;
    while (groups.size() < static_cast<std::size_t>(kGroups)) {
        const Payload bits = RandomPayload();
        if (Distance(bits, UnmarkedReading()) < kMinDistance + kCompetitors) continue;
        if (std::all_of(groups.begin(), groups.end(),
                        [&](const Payload& other) { return Distance(bits, other) >= kMinDistance + 2 * kCompetitors; })) {
            groups.push_back(bits);
        }
    }
    cli::Children children;
    for (int p = 0; p < kCompetitors + kDrawers; ++p) {
        cli::ChildCommand command;
        command.program = fs::u8path(MESHMARK_TEST_REGISTRY_CHILD);
        if (p < kCompetitors) {
            command.arguments = {"given", location_, Model(1).sha256};
            for (const Payload& group : groups) {
                std::string variant = group.Bits();
                variant[p] = variant[p] == '0' ? '1' : '0';
                command.arguments.push_back(variant);
            }
        } else {
            command.arguments = {"reserve", location_, Model(1).sha256, std::to_string(kDrawnEach)};
        }
        command.directory = folder_.path();
        command.output = folder_.path() / ("out-" + std::to_string(p));
        command.errors = folder_.path() / ("err-" + std::to_string(p));
        ASSERT_FALSE(children.Start(p, command));
    }
    std::map<std::int64_t, std::string> told;  // what the children said they got
    int conflicts = 0;
    while (children.Running() > 0) {
        const auto [p, end] = children.WaitAny();
        const std::string output = ReadBytes(folder_.path() / ("out-" + std::to_string(p)));
        EXPECT_EQ(end.status, 0) << end.description << "\n" << output << ReadBytes(folder_.path() / ("err-" + std::to_string(p)));
        std::istringstream lines(output);
        for (std::string first, bits; lines >> first >> bits;) {
            if (first == "conflict") {
                ++conflicts;
            } else {
                told[std::stoll(first)] = bits;
            }
        }
    }
    Registry registry = Open(false);
    const std::vector<Record> copies = AllCopies(registry);
    ASSERT_EQ(copies.size(), static_cast<std::size_t>(kGroups + kDrawers * kDrawnEach));
    EXPECT_EQ(conflicts, kGroups * (kCompetitors - 1));
    std::set<std::string> distinct;
    for (const Record& copy : copies) {
        distinct.insert(copy.bits.Bits());
        EXPECT_EQ(told[copy.id], copy.bits.Bits()) << "copy #" << copy.id;
        for (const Record& other : copies) {
            if (other.id < copy.id) {
                EXPECT_GE(Distance(copy.bits, other.bits), kMinDistance) << copy.id << ", " << other.id;
            }
        }
    }
    EXPECT_EQ(distinct.size(), copies.size());
    // The packed payloads that matching scans hold every copy.
    EXPECT_EQ(registry.Match(*Reading::Parse(copies[0].bits.Bits()), 1000).size(), copies.size());
}

TEST_P(RegistryTest, RegistriesThatCannotBeUsedSayWhyAndWriteNothing) {
    const bool sqlite = GetParam() == Backend::Sqlite;
    const std::optional<TestUser> user = UnprivilegedUser();
    // Root writes to any file: a read-only one is tried by a child that is not root.
    const bool readOnlyByChild = sqlite && user && user->switches;
    struct Case {
        const char* name;
        bool sqlite, postgres;
        std::function<void()> spoil;                  // on a registry holding one copy
        std::function<std::shared_ptr<void>()> hold;  // held while it is tried
        Problem writing;
        std::optional<Problem> reading;  // none: it may still be read
        std::vector<std::string> words;
    };
    const auto holdLock = [this]() -> std::shared_ptr<void> {
        auto session = std::make_shared<Session>(GetParam(), location_);
        EXPECT_EQ(session->Execute(GetParam() == Backend::Sqlite ? "BEGIN EXCLUSIVE"
                                                                 : "BEGIN; LOCK TABLE models, copies IN ACCESS EXCLUSIVE MODE"),
                  "");
        return session;
    };
    const auto overwrite = [this](std::size_t from, const std::string& bytes) {
        std::fstream file(fs::u8path(location_), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(from));
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    const std::vector<Case> cases = {
        {"locked by another session", true, true, nullptr, holdLock, Problem::Locked, Problem::Locked, {"locked"}},
        {"read-only", true, true,
         [&] {
             if (!sqlite) {
                 const std::size_t start = location_.find("@/") + 2;
                 const std::string database = location_.substr(start, location_.find('?') - start);
                 EXPECT_EQ(Execute("ALTER DATABASE " + database + " SET default_transaction_read_only = on"), "");
             } else if (!readOnlyByChild) {
                 fs::permissions(fs::u8path(location_), fs::perms::owner_read | fs::perms::group_read);
             }
         },
         nullptr, Problem::ReadOnly, std::nullopt, {"written"}},
        {"not an SQLite file", true, false,
         [&] {
             std::string text;
             for (int i = 0; i < 300; ++i) text += "no registry here, only text\n";
             fs::remove(fs::u8path(location_));
             WriteBytes(fs::u8path(location_), text);
         },
         nullptr, Problem::Damaged, Problem::Damaged, {"not an SQLite database"}},
        {"an SQLite file with damaged pages", true, false, [&] { overwrite(4096, std::string(20000, '\xEE')); }, nullptr,
         Problem::Damaged, Problem::Damaged, {"damaged"}},
        {"another program's SQLite file", true, false,
         [&] {
             fs::remove(fs::u8path(location_));
             EXPECT_EQ(Execute("CREATE TABLE photos (name TEXT)"), "");
         },
         nullptr, Problem::Damaged, Problem::Damaged, {"not a registry", "photos"}},
        {"a newer schema", true, true, [&] { EXPECT_EQ(Execute("UPDATE schema_version SET version = 99"), ""); }, nullptr,
         Problem::Newer, Problem::Newer, {"newer meshmark", "99"}},
        {"tables that are not a registry's", false, true, [&] { EXPECT_EQ(Execute("DROP TABLE copies"), ""); }, nullptr,
         Problem::Damaged, Problem::Damaged, {"not a registry's"}},
        {"unreachable", true, true,
         [&] {
             if (sqlite) {
                 WriteBytes(folder_.path() / "a file", "");
                 location_ = (folder_.path() / "a file" / "copies.sqlite").u8string();
             } else {
                 location_ = PostgresServer::ClosedUrl();
             }
         },
         nullptr, Problem::Unreachable, sqlite ? Problem::Missing : Problem::Unreachable, {}},
    };
    for (const Case& c : cases) {
        if (!(sqlite ? c.sqlite : c.postgres)) continue;
        SCOPED_TRACE(c.name);
        location_ = FreshLocation();
        Open(true).Reserve(Model(1), {{"first"}});
        if (c.spoil) c.spoil();
        const std::string before = Snapshot();
        // What errors show: the URL with a password in it shows without it.
        const std::string tried = sqlite ? location_ : server_->WithPassword(location_);
        std::shared_ptr<void> held = c.hold ? c.hold() : nullptr;

        Failure writing;
        if (c.writing == Problem::ReadOnly && readOnlyByChild) {
            const fs::path log = folder_.path() / "child.log";
            EXPECT_EQ(RunAs(*user, {MESHMARK_TEST_REGISTRY_CHILD, "reserve", tried, Model(2).sha256, "1"}, log), 3);
            const std::string said = ReadBytes(log);
            fs::remove(log);  // not part of what the registry stored
            if (said.rfind("error read-only ", 0) == 0) writing = {Problem::ReadOnly, said};
            writing.message = said;
        } else {
            writing = Attempt([&] {
                Registry registry = Registry::Open(tried, OpenOptions{true, 300});
                registry.Reserve(Model(2), {{"second"}});
            });
        }
        EXPECT_EQ(writing.problem, c.writing) << writing.message;
        const Failure reading = Attempt([&] { AllCopies(*std::make_unique<Registry>(Registry::Open(tried, {false, 300}))); });
        EXPECT_EQ(reading.problem, c.reading) << reading.message;
        held.reset();

        for (const Failure& failure : {writing, reading}) {
            if (!failure.problem) continue;
            EXPECT_NE(failure.message.find(DisplayName(tried)), std::string::npos) << failure.message;
            EXPECT_EQ(failure.message.find("Secret-Word"), std::string::npos) << failure.message;
            for (const std::string& word : c.words) EXPECT_NE(failure.message.find(word), std::string::npos) << failure.message;
        }
        EXPECT_EQ(Snapshot(), before);
        if (sqlite && fs::exists(fs::u8path(location_))) {
            fs::permissions(fs::u8path(location_), fs::perms::owner_read | fs::perms::owner_write);
        }
    }
}

TEST_P(RegistryTest, TheSchemaIsCreatedOnceAndReadingNeverCreatesIt) {
    const std::string before = Snapshot();
    EXPECT_EQ(Attempt([&] { Open(false); }).problem, Problem::Missing);
    EXPECT_EQ(Snapshot(), before);
    Open(true);
    Open(true).Reserve(Model(1), {{"someone"}});
    EXPECT_EQ(Execute("SELECT count(*) || ':' || max(version) FROM schema_version"),
              "1:" + std::to_string(registry::kSchemaVersion));
    EXPECT_EQ(AllCopies(*std::make_unique<Registry>(Open(false))).size(), 1u);
}

// A reading of `bits` with `undecided` groups read as X and `wrong` bits
// flipped, at places drawn by `random`.
std::string Noisy(const Payload& bits, int undecided, int wrong, std::mt19937& random) {
    std::string text = bits.Bits();
    std::vector<int> places(kWatermarkBitCount);
    for (int i = 0; i < kWatermarkBitCount; ++i) places[i] = i;
    std::shuffle(places.begin(), places.end(), random);
    for (int i = 0; i < undecided; ++i) text[places[i]] = 'X';
    for (int i = undecided; i < undecided + wrong; ++i) text[places[i]] = text[places[i]] == '0' ? '1' : '0';
    return text;
}

TEST_P(RegistryTest, AReadingWithUndecidedAndWrongBitsNamesItsCopy) {
    Registry registry = Open(true);
    std::vector<Record> copies;
    for (int m = 0; m < 20; ++m) {
        std::vector<CopyRequest> requests;
        for (int i = 0; i < 50; ++i) requests.push_back({"recipient " + std::to_string(m) + "." + std::to_string(i)});
        for (Record& copy : registry.Reserve(Model(m), requests)) copies.push_back(std::move(copy));
    }
    const Record target = copies[537];

    struct Noise {
        int undecided, wrong;
    };
    std::mt19937 random(2024);
    for (const Noise noise : {Noise{0, 0}, Noise{0, 10}, Noise{20, 6}, Noise{40, 3}, Noise{48, 0}, Noise{30, 8},
                              Noise{10, 11}}) {
        SCOPED_TRACE(std::to_string(noise.undecided) + " undecided, " + std::to_string(noise.wrong) + " wrong");
        const std::vector<Candidate> found =
            registry.Match(*Reading::Parse(Noisy(target.bits, noise.undecided, noise.wrong, random)));
        ASSERT_GE(found.size(), 2u);
        EXPECT_EQ(found[0].record.id, target.id);
        EXPECT_EQ(found[0].decided, kWatermarkBitCount - noise.undecided);
        EXPECT_EQ(found[0].agreeing, kWatermarkBitCount - noise.undecided - noise.wrong);
        EXPECT_TRUE(found[0].confident) << found[0].chance;
        EXPECT_FALSE(found[1].confident) << found[1].chance;
    }

    // Two copies of one model as close as the registry allows (they differ
    // in places 0 to 23), and the worst reading that is still nearest the
    // first: its undecided and wrong bits all where the second differs,
    // 2e + u one short of the distance between them.
    const std::vector<Record> pair = registry.Reserve(
        Model(99), {{"close", std::nullopt, Pattern(0, 0)}, {"closest allowed", std::nullopt, Pattern(12, 12)}});
    ASSERT_EQ(Distance(pair[0].bits, pair[1].bits), kMinDistance);
    std::string worst = pair[0].bits.Bits();
    const int undecided = 9, wrong = (kMinDistance - 1 - undecided) / 2;
    for (int i = 0; i < undecided; ++i) worst[i] = 'X';
    for (int i = undecided; i < undecided + wrong; ++i) worst[i] = worst[i] == '0' ? '1' : '0';
    const std::vector<Candidate> near = registry.Match(*Reading::Parse(worst));
    ASSERT_GE(near.size(), 2u);
    EXPECT_EQ(near[0].record.id, pair[0].id);
    EXPECT_EQ(near[1].record.id, pair[1].id);
    EXPECT_GT(near[0].agreeing, near[1].agreeing);

    // Readings of no copy: random bits with some undecided, all zeros (what
    // unmarked models tend to read), nothing decided.
    for (int i = 0; i < 50; ++i) {
        std::string text;
        for (int k = 0; k < kWatermarkBitCount; ++k) text += "01X"[std::uniform_int_distribution<int>(0, i % 3 == 0 ? 2 : 1)(random)];
        for (const Candidate& candidate : registry.Match(*Reading::Parse(text))) {
            EXPECT_FALSE(candidate.confident) << text << " agrees on " << candidate.agreeing << " of " << candidate.decided;
        }
    }
    for (const Candidate& candidate : registry.Match(*Reading::Parse(std::string(kWatermarkBitCount, '0')))) {
        EXPECT_FALSE(candidate.confident) << candidate.agreeing;
    }
    EXPECT_TRUE(registry.Match(*Reading::Parse(std::string(kWatermarkBitCount, 'X'))).empty());
}

TEST_P(RegistryTest, MatchingAgreesWithComparingEveryCopyAfterRemovals) {
    Registry registry = Open(true);
    std::vector<registry::testing::TestRecord> records;
    for (int i = 0; i < 1500; ++i) records.push_back({Model(i % 5), {"r" + std::to_string(i)}, MarkedFile(i)});
    const std::vector<std::int64_t> ids = registry::testing::AddRecords(registry, records);
    for (std::size_t i = 0; i < ids.size(); i += 3) EXPECT_TRUE(registry.Remove(ids[i]));
    registry.Reserve(Model(9), std::vector<CopyRequest>(100, CopyRequest{"late"}));
    const std::vector<Record> copies = AllCopies(registry);
    ASSERT_EQ(copies.size(), 1500u - 500u + 100u);

    std::mt19937 random(99);
    for (int round = 0; round < 4; ++round) {
        const std::string text = Noisy(copies[random() % copies.size()].bits, 30, 20, random);
        const Reading reading = *Reading::Parse(text);
        std::map<std::int64_t, int> expected, found;
        for (const Record& copy : copies) expected[copy.id] = reading.Agreement(copy.bits);
        const std::vector<Candidate> candidates = registry.Match(reading, copies.size() + 10);
        for (const Candidate& candidate : candidates) {
            found[candidate.record.id] = candidate.agreeing;
            EXPECT_EQ(candidate.chance, ChanceOfAgreement(candidate.agreeing, reading.DecidedCount(),
                                                          static_cast<std::int64_t>(copies.size())));
        }
        EXPECT_EQ(found, expected);
        EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.agreeing > b.agreeing || (a.agreeing == b.agreeing && a.record.id < b.record.id);
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RegistryTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace meshmark::testing
