// meshmark-registry-bench: how fast a reading is matched against a registry
// of a million copies on SQLite (docs/performance.md, Registry). The
// registry's own scan of its packed payloads is measured beside the ways it
// could have gone: a scan of the copies' rows, a user function inside
// SQLite, and index lookups of 16-bit pieces of the bits. Generated
// registries are cached in build/bench-models/.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <sqlite3.h>

#include "registry/issuing.h"
#include "registry/matching.h"
#include "registry/registry.h"
#include "registry/test_records.h"

namespace fs = std::filesystem;
using namespace meshmark::registry;
using meshmark::kWatermarkBitCount;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Pads the number with zeros to 64 hex digits, then overwrites the first one with `lead`. The
// value fills at most 16 digits, so only padding is lost. Models keep '0' and files take 'f', so
// model 5 and copy 5 get different digests: 0...05 and f...05.
std::string Hex64(unsigned long long value, char lead = '0') {
    char text[65];
    std::snprintf(text, sizeof text, "%064llx", value);
    text[0] = lead;
    return text;
}

// `records` copies, `perModel` of each model, in transactions of 100,000.
void Generate(const std::string& path, long records, long perModel) {
    Registry registry = Registry::Open(path, OpenOptions{true});
    const auto start = Clock::now();
    // `done` grows by the size of the batch, so the last one may be shorter: 250,000 records go in
    // as 100,000, 100,000 and 50,000.
    for (long done = 0; done < records;) {
        std::vector<testing::TestRecord> batch;
        for (long i = done; i < std::min(records, done + 100000); ++i) {
            // Integer division gives neighbouring copies the same model: at 100 per model, copies
            // 0 to 99 belong to model 0 and copy 100 begins model 1.
            const long model = i / perModel;
            batch.push_back({SourceModel{Hex64(model), "model " + std::to_string(model) + ".ply", 50000 + model},
                             CopyRequest{"recipient " + std::to_string(i)}, FileDigest{Hex64(i, 'f'), static_cast<std::uint64_t>(1000000 + i)}});
        }
        done += static_cast<long>(batch.size());
        testing::AddRecords(registry, batch);
        std::cerr << "\rgenerated " << done << " of " << records << " copies" << std::flush;
    }
    std::cerr << " in " << Milliseconds(start) / 1000 << " s\n";
}

// A reading of `bits` with `undecided` X's and `wrong` flipped bits.
std::string Noisy(const Payload& bits, int undecided, int wrong, std::mt19937& random) {
    std::string text = bits.Bits();
    // Shuffling all places and taking two separate runs from the front keeps the places distinct,
    // so no X is overwritten and no bit is flipped twice. With 20 undecided and 6 wrong, places[0]
    // to places[19] become X and places[20] to places[25] flip. The two counts together must not
    // exceed kWatermarkBitCount.
    std::vector<int> places(kWatermarkBitCount);
    for (int i = 0; i < kWatermarkBitCount; ++i) places[i] = i;
    std::shuffle(places.begin(), places.end(), random);
    for (int i = 0; i < undecided; ++i) text[places[i]] = 'X';
    for (int i = undecided; i < undecided + wrong; ++i) text[places[i]] = text[places[i]] == '0' ? '1' : '0';
    return text;
}

// What each way of matching returns, so that main can compare it with the bits of the copy the
// reading was made from.
struct Answer {
    std::string bits;  // of the best match, empty when none was found
};

// Opens the file read-only through SQLite directly, past the Registry class. The caller closes the
// handle, after finalizing its statements.
sqlite3* OpenRaw(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

std::string BestOf(const BestAgreements& best) {
    return best.Best().empty() ? std::string() : best.Best()[0].payload.Bits();
}

// The registry as it is: open, scan the packed payloads, fetch the records.
Answer RegistryMatch(const std::string& path, const Reading& reading) {
    // The opening is part of the timed call here, as it is in the other three ways, so their
    // figures compare.
    Registry registry = Registry::Open(path);
    const std::vector<Candidate> found = registry.Match(reading);
    return {found.empty() ? "" : found[0].record.bits.Bits()};
}

// Every copy's row stepped through, its bits compared in the program.
Answer RowScan(const std::string& path, const Reading& reading) {
    sqlite3* db = OpenRaw(path);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT bits FROM copies", -1, &statement, nullptr);
    BestAgreements best(reading, 5);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
        // Add gets a bare pointer without a length, so the length is checked here first. The
        // pointer from sqlite3_column_blob holds only until the next step or the finalize.
        if (bytes != nullptr && sqlite3_column_bytes(statement, 0) == static_cast<int>(kPayloadBytes)) best.Add(bytes, 1);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return {BestOf(best)};
}

// SQLite ranks the rows itself, with the agreement as a user function.
Answer UserFunction(const std::string& path, const Reading& reading) {
    sqlite3* db = OpenRaw(path);
    // SQLite wants a plain function pointer, which a lambda converts to only without captures, so
    // the reading comes in through the user data pointer.
    const auto agreement = [](sqlite3_context* context, int, sqlite3_value** values) {
        const auto* read = static_cast<const Reading*>(sqlite3_user_data(context));
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(values[0]));
        if (bytes == nullptr || sqlite3_value_bytes(values[0]) != static_cast<int>(kPayloadBytes)) {
            // Under the descending order, -1 puts a malformed row behind any agreement of zero or
            // more, and its bytes are never read as a payload.
            sqlite3_result_int(context, -1);
            return;
        }
        sqlite3_result_int(context, read->Agreement(Payload::FromBytes(bytes)));
    };
    // SQLite keeps just the pointer to the reading, which outlives the connection because the
    // caller owns it. The const_cast serves the void* parameter; the callback reads through a
    // const pointer again.
    sqlite3_create_function(db, "agreement", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, const_cast<Reading*>(&reading),
                            agreement, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    // No index can serve an order computed by this function, so SQLite calls it for each row and
    // keeps the top five. The first step therefore does the whole scan and yields the best row.
    sqlite3_prepare_v2(db, "SELECT bits FROM copies ORDER BY agreement(bits) DESC LIMIT 5", -1, &statement, nullptr);
    std::string first;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        first = Payload::FromBytes(static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0))).Bits();
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return {first};
}

// Six pieces of 16 bits cover the 96 bits of a payload. Enumerating at most 4 undecided bits caps
// a piece at 2^4 = 16 lookups, and a reading at 6 x 16 = 96.
constexpr int kPieces = 6, kPieceBits = 16, kMostEnumerated = 4;

// Joins two bytes, the first one high: bytes 0x12 and 0x34 give 0x1234. BuildPieces stores these
// numbers and PieceLookup searches for them, so both must use the same byte order.
int Piece(const Payload& bits, int piece) { return bits.bytes[2 * piece] << 8 | bits.bytes[2 * piece + 1]; }

// A side table of the six 16-bit pieces of every copy's bits, each indexed:
// the multi-index way of finding near bits without a scan.
void BuildPieces(const std::string& registryPath, const std::string& path) {
    // A file that exists is used as it is, so after a change to the table's layout the cached one
    // has to be deleted to be made anew.
    if (fs::exists(path)) return;
    sqlite3* source = OpenRaw(registryPath);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The table is derived wholly from the registry and can be made again, so it is written
    // without a journal or syncs. One transaction holds the rows and the indexes, which spares a
    // commit for each insert.
    sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN; CREATE TABLE pieces (id INTEGER "
                     "PRIMARY KEY, bits BLOB, p0 INT, p1 INT, p2 INT, p3 INT, p4 INT, p5 INT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *read = nullptr, *write = nullptr;
    sqlite3_prepare_v2(source, "SELECT id, bits FROM copies", -1, &read, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO pieces VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &write, nullptr);
    while (sqlite3_step(read) == SQLITE_ROW) {
        const Payload bits = Payload::FromBytes(static_cast<const std::uint8_t*>(sqlite3_column_blob(read, 1)));
        sqlite3_bind_int64(write, 1, sqlite3_column_int64(read, 0));
        // SQLITE_TRANSIENT makes SQLite take its own copy, as `bits` is gone after this turn of
        // the loop. Parameters count from 1: the id is 1, the bits 2 and the pieces 3 to 8.
        sqlite3_bind_blob(write, 2, bits.bytes.data(), kPayloadBytes, SQLITE_TRANSIENT);
        for (int p = 0; p < kPieces; ++p) sqlite3_bind_int(write, 3 + p, Piece(bits, p));
        sqlite3_step(write);
        // A statement must be reset before new values can be bound to it for the next row.
        sqlite3_reset(write);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    // Indexing after the rows are in builds each index once from the full table, instead of
    // updating six of them on each insert.
    for (int p = 0; p < kPieces; ++p) {
        const std::string index = "CREATE INDEX piece" + std::to_string(p) + " ON pieces (p" + std::to_string(p) + ")";
        sqlite3_exec(db, index.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    sqlite3_close(source);
}

// Looks up each piece with at most kMostEnumerated undecided bits, under
// every value they could have: finds a copy only when one of its pieces
// holds no wrong bit.
Answer PieceLookup(const std::string& path, const Reading& reading) {
    sqlite3* db = OpenRaw(path);
    BestAgreements best(reading, 5);
    // A copy that agrees in several pieces comes up once for each of them; remembering the ids
    // lets it be added only once.
    std::set<std::int64_t> seen;
    for (int p = 0; p < kPieces; ++p) {
        // A set bit in `decided` marks a bit the reading settled. The loop below only ORs bits
        // into `value`, so it relies on undecided bits being 0 there.
        const int value = Piece(reading.value, p), decided = Piece(reading.decided, p);
        std::vector<int> open;
        for (int bit = 0; bit < kPieceBits; ++bit) {
            if (!(decided >> bit & 1)) open.push_back(bit);
        }
        // A piece with five or more undecided bits is passed over, and when that happens to all
        // six the answer stays empty. A reading with 40 X's has on average 40 / 6, or nearly 7, in
        // a piece, so many of its pieces drop out here.
        if (static_cast<int>(open.size()) > kMostEnumerated) continue;
        sqlite3_stmt* statement = nullptr;
        const std::string query = "SELECT id, bits FROM pieces WHERE p" + std::to_string(p) + " = ?";
        sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
        // Each bit of `choice` says whether one open bit is set. With open bits 2 and 7, choices 0
        // to 3 add 0, 4, 128 and 132 to the value; with none open there is a single lookup.
        for (int choice = 0; choice < 1 << open.size(); ++choice) {
            int candidate = value;
            for (std::size_t k = 0; k < open.size(); ++k) {
                if (choice >> k & 1) candidate |= 1 << open[k];
            }
            sqlite3_bind_int(statement, 1, candidate);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (!seen.insert(sqlite3_column_int64(statement, 0)).second) continue;
                best.Add(static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 1)), 1);
            }
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return {BestOf(best)};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Times matching a reading against a registry of generated copies, four ways."};
    long records = 1000000, perModel = 100;
    int runs = 5, readings = 20;
    std::string cache = (fs::path(MESHMARK_SOURCE_DIR) / "build" / "bench-models").string();
    app.add_option("--records", records, "copies in the registry")->check(CLI::Range(1000L, 100000000L));
    app.add_option("--per-model", perModel, "copies of each model")->check(CLI::Range(1L, 100000L));
    app.add_option("--runs", runs, "runs of each reading, of which the median counts")->check(CLI::Range(1, 50));
    app.add_option("--readings", readings, "readings of each noise level")->check(CLI::Range(1, 1000));
    app.add_option("--models", cache, "cache folder of generated registries");
    CLI11_PARSE(app, argc, argv);

    fs::create_directories(cache);
    // Both counts are part of the file names, so a run with other counts makes its own registry
    // and pieces and leaves the cached ones alone.
    const std::string stem = "registry-" + std::to_string(records) + "-" + std::to_string(perModel);
    const std::string path = (fs::path(cache) / (stem + ".sqlite")).string();
    const std::string pieces = (fs::path(cache) / (stem + "-pieces.sqlite")).string();
    // The registry has to exist before BuildPieces, which reads its rows.
    if (!fs::exists(path)) Generate(path, records, perModel);
    BuildPieces(path, pieces);

    // Readings of copies spread over the registry, as matching meets them.
    std::vector<Payload> targets;
    {
        sqlite3* db = OpenRaw(path);
        sqlite3_stmt* statement = nullptr;
        // Takes copies at even steps of the id: a million records and 20 readings give a step of
        // 50,000, so the ids divisible by 50,000 are chosen.
        sqlite3_prepare_v2(db, "SELECT bits FROM copies WHERE id % ?1 = 0 LIMIT ?2", -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, std::max(1L, records / readings));
        sqlite3_bind_int(statement, 2, readings);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            targets.push_back(Payload::FromBytes(static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0))));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    struct Way {
        const char* name;
        std::function<Answer(const Reading&)> match;
    };
    const std::vector<Way> ways = {
        {"registry: packed payloads scanned (kept)", [&](const Reading& r) { return RegistryMatch(path, r); }},
        {"rows of copies scanned", [&](const Reading& r) { return RowScan(path, r); }},
        {"SQLite user function, ORDER BY ... LIMIT 5", [&](const Reading& r) { return UserFunction(path, r); }},
        {"index lookups of 16-bit pieces", [&](const Reading& r) { return PieceLookup(pieces, r); }},
    };
    // How many bits of a reading are turned to X and how many are flipped; Noisy applies both to
    // each target.
    struct Noise {
        int undecided, wrong;
    };
    const std::vector<Noise> noises = {{0, 0}, {0, 6}, {20, 6}, {40, 3}};

    std::cout << "Registry of " << records << " copies (" << perModel << " per model), " << targets.size()
              << " readings per noise level, median of " << runs << " runs each, in ms; found: readings whose own "
              << "copy came first.\n\n| way |";
    for (const Noise& n : noises) std::cout << " " << n.undecided << " X, " << n.wrong << " wrong | found |";
    std::cout << "\n|---|";
    for (std::size_t i = 0; i < noises.size(); ++i) std::cout << "---:|---:|";
    std::cout << "\n";
    for (const Way& way : ways) {
        std::cout << "| " << way.name << " |";
        for (const Noise& noise : noises) {
            // Seeding afresh for each cell gives every way the same noisy readings at a given
            // noise level, so a difference in time or in copies found comes from the way itself.
            std::mt19937 random(1234);
            std::vector<double> times;
            int found = 0;
            for (const Payload& target : targets) {
                const Reading reading = *Reading::Parse(Noisy(target, noise.undecided, noise.wrong, random));
                std::vector<double> own;
                Answer answer;
                for (int run = 0; run < runs; ++run) {
                    const auto start = Clock::now();
                    answer = way.match(reading);
                    own.push_back(Milliseconds(start));
                }
                std::sort(own.begin(), own.end());
                // The median over the runs stands for this reading, and the cell then shows the
                // median over the readings. For an even count this index takes the upper of the
                // middle two: of 20 sorted times, the 11th.
                times.push_back(own[own.size() / 2]);
                // The comparison adds 0 or 1. It judges the answer of the last run, and by the
                // bits, since an Answer carries no id.
                found += answer.bits == target.Bits();
            }
            std::sort(times.begin(), times.end());
            char cell[64];
            std::snprintf(cell, sizeof cell, " %.1f | %d/%zu |", times[times.size() / 2], found, targets.size());
            std::cout << cell << std::flush;
        }
        std::cout << "\n";
    }

    // Marking: one more copy of a model that has perModel already, and its removal.
    std::vector<double> reserving, removing;
    // Each run removes the copy it reserved, so the cached registry does not grow with the number
    // of runs. The model repeats the digest, name and point count that Generate gave model 0, so
    // that the copy joins a model that already has copies.
    for (int run = 0; run < runs; ++run) {
        Registry registry = Registry::Open(path, OpenOptions{true});
        const SourceModel model{Hex64(0), "model 0.ply", 50000};
        // The clock starts after the registry is open, so unlike the matching figures these two
        // leave the opening out.
        auto start = Clock::now();
        const std::int64_t id = registry.Reserve(model, {CopyRequest{"bench"}}).at(0).id;
        reserving.push_back(Milliseconds(start));
        start = Clock::now();
        registry.Remove(id);
        removing.push_back(Milliseconds(start));
    }
    std::sort(reserving.begin(), reserving.end());
    std::sort(removing.begin(), removing.end());
    std::printf("\nReserving one more copy of a model: %.1f ms; removing it: %.1f ms (medians, with the file's own "
                "syncs).\n",
                reserving[reserving.size() / 2], removing[removing.size() / 2]);
    return 0;
}
