// The registry's parts that need no database: where it is, how its URL is
// shown, the bits' text forms, the odds of a chance agreement, file digests.
#include <map>

#include <gtest/gtest.h>

#include "registry/file_digest.h"
#include "registry/location.h"
#include "registry/matching.h"
#include "registry/payload.h"
#include "registry/registry_error.h"
#include "work_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace meshmark::testing {
namespace {

using namespace meshmark::registry;

Environment Fake(const std::map<std::string, std::string>& variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

#ifndef _WIN32
TEST(RegistryLocation, TheOptionThenTheVariableThenThePerUserFile) {
    struct Case {
        std::optional<std::string> option;
        std::map<std::string, std::string> environment;
        std::optional<std::string> expected;  // none: refused
    };
    const std::vector<Case> cases = {
        {"given.sqlite", {{"MESHMARK_REGISTRY", "named.sqlite"}, {"HOME", "/home/u"}}, "given.sqlite"},
        {std::nullopt, {{"MESHMARK_REGISTRY", "postgresql://team/db"}, {"HOME", "/home/u"}}, "postgresql://team/db"},
        {std::string(), {{"MESHMARK_REGISTRY", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/meshmark/registry.sqlite"},
        {std::nullopt, {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/meshmark/registry.sqlite"},
        // A relative data folder is ignored, as the XDG rules say.
        {std::nullopt, {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "/home/u/.local/share/meshmark/registry.sqlite"},
        {std::nullopt, {{"HOME", "relative"}}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.value_or("(no option)"));
        try {
            EXPECT_EQ(RegistryLocation(c.option, Fake(c.environment)), c.expected);
        } catch (const RegistryError& error) {
            EXPECT_FALSE(c.expected) << error.what();
            EXPECT_EQ(error.problem(), Problem::Invalid);
            EXPECT_NE(std::string(error.what()).find("--registry"), std::string::npos) << error.what();
        }
    }
}
#endif

TEST(RegistryLocation, UrlsAreShownWithoutTheirPassword) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"postgresql://ann:s3cr%40t@db.example:5433/marks", "postgresql://ann@db.example:5433/marks"},
        {"postgres://ann:pw@host/db?sslmode=require&password=pw&application_name=x",
         "postgres://ann@host/db?sslmode=require&application_name=x"},
        {"postgresql://ann@host/db?password=pw", "postgresql://ann@host/db"},
        {"postgresql://host/db", "postgresql://host/db"},
        {"postgresql://ann:pw@/db?host=/run/postgresql", "postgresql://ann@/db?host=/run/postgresql"},
        {"PostgreSQL://ann:pw@host/db", "PostgreSQL://ann@host/db"},
        {"/home/ann:pw@x/registry.sqlite", "/home/ann:pw@x/registry.sqlite"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(DisplayName(url), shown) << url;
    EXPECT_TRUE(IsPostgresLocation("postgres://host/db"));
    EXPECT_FALSE(IsPostgresLocation("postgresql.sqlite"));
}

TEST(RegistryPayload, TextFormsRoundTripAndBadOnesAreRefused) {
    std::string bits;
    for (int i = 0; i < kWatermarkBitCount; ++i) bits += (i * 7 % 5 < 2) ? '1' : '0';
    const std::optional<Payload> payload = Payload::FromBits(bits);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->Bits(), bits);
    EXPECT_EQ(payload->bytes[0] >> 7, bits[0] - '0');  // the first bit leads the first byte

    std::string reading = bits;
    reading[3] = 'X';
    reading[4] = reading[4] == '0' ? '1' : '0';
    const std::optional<Reading> parsed = Reading::Parse(reading);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->DecidedCount(), kWatermarkBitCount - 1);
    EXPECT_EQ(parsed->Agreement(*payload), kWatermarkBitCount - 2);
    EXPECT_FALSE(Payload::FromBits(reading));

    for (const std::string& bad : {bits.substr(1), bits + "0", std::string(kWatermarkBitCount, 'x'),
                                   std::string(kWatermarkBitCount - 1, '0') + '2'}) {
        EXPECT_FALSE(Reading::Parse(bad)) << bad;
    }
}

// Every pattern of `decided` bits counted: the tail without the formula.
TEST(RegistryOdds, TheTailIsTheShareOfPatternsThatAgreeThatWell) {
    for (int decided = 0; decided <= 14; ++decided) {
        std::vector<long> atLeast(decided + 2, 0);
        for (long pattern = 0; pattern < (1L << decided); ++pattern) {
            const int ones = __builtin_popcountl(static_cast<unsigned long>(pattern));
            for (int k = 0; k <= ones; ++k) ++atLeast[k];
        }
        for (int agreeing = 0; agreeing <= decided + 1; ++agreeing) {
            EXPECT_DOUBLE_EQ(AgreementTail(agreeing, decided), static_cast<double>(atLeast[agreeing]) / (1L << decided))
                << agreeing << " of " << decided;
        }
    }
    // Over a registry: no records, no chance; tiny tails add up record by record.
    EXPECT_EQ(ChanceOfAgreement(96, 96, 0), 0);
    EXPECT_NEAR(ChanceOfAgreement(96, 96, 1000000) / (1e6 * AgreementTail(96, 96)), 1, 1e-9);
    EXPECT_EQ(ChanceOfAgreement(0, 96, 5), 1);
}

TEST(RegistryDigest, FilesAreHashedAndWhatIsNoFileIsRefused) {
    TemporaryFolder folder("digest");
    WriteBytes(folder.path() / "abc", "abc");
    std::string reason;
    const std::optional<FileDigest> digest = DigestFile((folder.path() / "abc").u8string(), reason);
    ASSERT_TRUE(digest) << reason;
    // The FIPS 180-2 example.
    EXPECT_EQ(digest->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest->size, 3u);

    EXPECT_FALSE(DigestFile((folder.path() / "none").u8string(), reason));
    EXPECT_EQ(reason, "no such file");
    EXPECT_FALSE(DigestFile(folder.path().u8string(), reason));
#ifndef _WIN32
    // A FIFO without a writer would block an open that waited for one.
    const std::string fifo = (folder.path() / "fifo").u8string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(DigestFile(fifo, reason));
    EXPECT_EQ(reason, "not a regular file");
#endif
}

}  // namespace
}  // namespace meshmark::testing
