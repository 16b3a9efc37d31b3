// The registry in one SQLite file. Writers take the database's write lock
// when they begin (BEGIN IMMEDIATE), so they take turns before they read
// what they check; readers open the file read-only and never write to it.
#include <filesystem>
#include <map>
#include <system_error>

#include <sqlite3.h>

#include "registry/registry_error.h"
#include "registry/store.h"

namespace meshmark::registry {
namespace {

namespace fs = std::filesystem;

// Payloads per row of payload_blocks: matching reads a thousandth as many
// rows as there are copies, and adding a copy rewrites at most 12 KiB.
constexpr std::size_t kPayloadsPerBlock = 1024;

// A statement is reset however its use ends: one left stepping would keep
// the file's read lock.
struct ResetAfterUse {
    sqlite3_stmt* statement;
    // Runs when an exception unwinds too, so a statement that failed halfway can be taken from the
    // cache again. A reset keeps the bound values, hence the separate clearing: a parameter left
    // out next time is NULL, not the previous call's value.
    ~ResetAfterUse() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

// Holds one connection and its prepared statements. Run takes whole scripts without parameters;
// Query and EachPayloadBatch get their statement from Prepared and reset it afterwards, and
// failing SQLite codes become exceptions in Fail. The packed blocks repeat what copies.bits holds,
// so a row added or deleted there needs its PayloadsAdded or PayloadRemoved in the same
// transaction, or the two disagree.
class SqliteStore : public Store {
public:
    SqliteStore(const std::string& path, const StoreOptions& options) : name_(path), wait_(options.waitMilliseconds) {}

    // Apart from the constructor, so that the destructor closes what a
    // failed opening leaves.
    void Open(const std::string& path, const StoreOptions& options) {
        std::error_code error;
        const fs::path file = fs::u8path(path);
        const fs::file_status status = fs::status(file, error);
        const bool exists = fs::exists(status);
        if (!exists && !options.write) {
            throw RegistryError(Problem::Missing, name_, "nothing has been recorded there yet (no such file)");
        }
        if (exists && !fs::is_regular_file(status)) {
            throw RegistryError(Problem::Unreachable, name_, "not a file");
        }
        // A bare name such as marks.db has no parent path, so there is no folder to make. The
        // error_code overload keeps a filesystem exception from escaping in place of a
        // RegistryError.
        if (!exists && file.has_parent_path()) {
            fs::create_directories(file.parent_path(), error);
            if (error) {
                throw RegistryError(Problem::Unreachable, name_,
                                    "its folder cannot be made (" + error.message() + ")");
            }
        }
        // CREATE is asked for only when the file was absent above: an existing file that vanishes
        // before the open gives an error, not a fresh empty registry.
        const int flags = options.write ? SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
        const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        // SQLite usually hands back a handle even when opening fails; Fail reads the message from
        // it and the destructor closes it.
        if (code != SQLITE_OK) Fail(code);
        // Without extended codes a UNIQUE clash would arrive as plain SQLITE_CONSTRAINT, and Fail
        // could not report it as Retry.
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, wait_);
        // A file the user may not write opens read-only without a word.
        if (options.write && sqlite3_db_readonly(db_, "main") == 1) {
            throw RegistryError(Problem::ReadOnly, name_, "it cannot be written by this user");
        }
        Run("PRAGMA foreign_keys = ON");
    }

    ~SqliteStore() override {
        // Statements go first, because sqlite3_close refuses a connection that still has
        // unfinalized ones.
        for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    const std::string& Name() const override { return name_; }
    const Dialect& Sql() const override { return SqliteSql(); }

    // A plain BEGIN takes no lock until the first read. BEGIN IMMEDIATE waits for the write lock
    // up to the busy timeout, then fails as Locked.
    void Begin(TransactionKind kind) override { Run(kind == TransactionKind::Read ? "BEGIN" : "BEGIN IMMEDIATE"); }
    void Commit() override { Run("COMMIT"); }
    void Rollback() noexcept override {
        // Autocommit is on when no transaction is open, for instance after SQLite itself rolled
        // back on a full disk; a ROLLBACK would then be an error. The result is dropped since
        // nothing may be thrown here.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // Returns 0 for a database without tables, such as a file just created. One that has tables
    // but no schema_version is refused, and the message lists them: tables a and b give "a, b".
    int SchemaVersion() override {
        const std::vector<Row> tables = Query(Sql().tables, {});
        bool ours = false;
        std::string names;
        for (const Row& row : tables) {
            ours = ours || row.at(0) == "schema_version";
            names += (names.empty() ? "" : ", ") + row.at(0).value_or("");
        }
        // Never migrate someone else's database into a registry.
        if (!ours && !tables.empty()) {
            throw RegistryError(Problem::Damaged, name_, "an SQLite database, but not a registry (its tables: " + names + ")");
        }
        if (!ours) return 0;
        const std::vector<Row> version = Query(sql::kSchemaVersion, {});
        if (version.size() != 1 || !version[0].at(0)) {
            throw RegistryError(Problem::Damaged, name_, "its schema_version table does not hold one version");
        }
        return std::stoi(*version[0][0]);
    }

    // sqlite3_exec runs each statement of the text in turn, which a migration script needs;
    // preparing the script would compile only its first statement.
    void Run(const std::string& statements) override {
        const int code = sqlite3_exec(db_, statements.c_str(), nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) Fail(code);
    }

    // Columns come back as bytes: the integer 7 becomes the text "7", which callers parse, and
    // NULL an empty optional, distinct from an empty string. All rows are copied out before
    // returning, so a caller may run other statements while it goes through them.
    std::vector<Row> Query(const char* text, const std::vector<Value>& parameters) override {
        sqlite3_stmt* statement = Prepared(text);
        // Stands before Bind so that a failed binding is cleaned up as well.
        const ResetAfterUse reset{statement};
        Bind(statement, parameters);
        std::vector<Row> rows;
        int code;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            Row row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                    row.emplace_back();
                    continue;
                }
                // The pointer first, then the size: the order SQLite asks for.
                const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
                row.emplace_back(std::string(bytes == nullptr ? "" : bytes,
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
            }
            rows.push_back(std::move(row));
        }
        if (code != SQLITE_DONE) Fail(code);
        return rows;
    }

    // Fills the last block to 1024 entries, then starts new ones. With 1020 entries there and 10
    // payloads to add, four complete the block, which is rewritten, and six go into a new row. It
    // reads a block and writes it back, so it needs a write transaction: two writers starting from
    // the same block would lose entries.
    void PayloadsAdded(const std::vector<Payload>& payloads) override {
        if (payloads.empty()) return;
        const std::vector<Row> last = Query(sql::kLastBlock, {});
        std::optional<std::int64_t> block;
        std::string bytes;
        if (!last.empty() && last[0].at(0) && last[0].at(1)) {
            block = std::stoll(*last[0][0]);
            bytes = *last[0][1];
        }
        // Stays false when the last block is already full, so that block is not rewritten
        // unchanged.
        bool changed = false;
        const auto store = [&] {
            if (!changed) return;
            if (block) {
                Query(sql::kSetBlock, {*block, Blob{bytes}});
            } else {
                // The new row's number is not kept: after each store the loop resets block or the
                // method ends, so no later store could need it.
                Query(sql::kAddBlock, {Blob{bytes}});
            }
            changed = false;
        };
        for (const Payload& payload : payloads) {
            if (bytes.size() >= kPayloadsPerBlock * kPayloadBytes) {
                store();
                block.reset();
                bytes.clear();
            }
            bytes += payload.Blob();
            changed = true;
        }
        store();
    }

    // Finds the entry by its bytes and closes the gap within its own block. Blocks are not merged
    // or refilled, so earlier ones may stay below 1024 entries; an emptied one is deleted.
    void PayloadRemoved(const Payload& payload) override {
        const std::string wanted = payload.Blob();
        // Worst case: every block read once, 12 bytes per copy.
        for (const Row& row : Query(sql::kBlocks, {})) {
            std::string bytes = row.at(1).value_or("");
            // Moves by whole entries, the third being bytes 24 to 35, so equal bytes that straddle
            // two entries are not mistaken for one.
            for (std::size_t at = 0; at + kPayloadBytes <= bytes.size(); at += kPayloadBytes) {
                if (bytes.compare(at, kPayloadBytes, wanted) != 0) continue;
                bytes.erase(at, kPayloadBytes);
                const std::int64_t block = std::stoll(row.at(0).value_or("0"));
                if (bytes.empty()) {
                    Query(sql::kDeleteBlock, {block});
                } else {
                    Query(sql::kSetBlock, {block, Blob{bytes}});
                }
                return;
            }
        }
        throw RegistryError(Problem::Damaged, name_, "its packed payloads miss the bits of a copy");
    }

    // Hands over each block as a pointer and a count of entries: 12288 bytes make 1024. The
    // pointer lasts only until the next step, so `take` must copy what it keeps. It must not call
    // PayloadRemoved or this method either, since they share the cached kBlocks statement and
    // would reset it mid-walk.
    void EachPayloadBatch(const std::function<void(const std::uint8_t*, std::size_t)>& take) override {
        // Stepped here rather than through Query: the blocks are read in
        // place, without a copy of 12 bytes per copy.
        sqlite3_stmt* statement = Prepared(sql::kBlocks);
        const ResetAfterUse reset{statement};
        int code;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 1));
            const std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 1));
            if (bytes != nullptr) take(bytes, size / kPayloadBytes);
        }
        if (code != SQLITE_DONE) Fail(code);
    }

private:
    // The cache compares the pointer, not the characters, so a text must keep its address and
    // content as long as the store lives, as the constants of sql.h do. A text built on the fly
    // could reuse an address and get another statement.
    sqlite3_stmt* Prepared(const char* text) {
        const auto found = statements_.find(text);
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        const int code = sqlite3_prepare_v2(db_, text, -1, &statement, nullptr);
        if (code != SQLITE_OK) Fail(code);
        statements_.emplace(text, statement);
        return statement;
    }

    // The statements of sql.h name their parameters $1, $2, ...: SQLite
    // knows them by those names.
    void Bind(sqlite3_stmt* statement, const std::vector<Value>& parameters) {
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            // The position cannot stand in for the name, as SQLite numbers named parameters by
            // first appearance: in kSetBlock $2 comes first and has index 1, while $1 has index 2.
            const int index = sqlite3_bind_parameter_index(statement, ("$" + std::to_string(i + 1)).c_str());
            if (index == 0) throw RegistryError(Problem::Failed, name_, "a statement lacks parameter $" + std::to_string(i + 1));
            const Value& value = parameters[i];
            int code = SQLITE_OK;
            if (std::holds_alternative<std::nullptr_t>(value)) {
                code = sqlite3_bind_null(statement, index);
            } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
                code = sqlite3_bind_int64(statement, index, *number);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                code = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                const std::string& bytes = std::get<Blob>(value).bytes;
                // Bits must arrive as a Blob: SQLite never finds a text equal to a blob, so a
                // lookup by bits bound as text would match nothing.
                code = sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            }
            if (code != SQLITE_OK) Fail(code);
        }
    }

    [[noreturn]] void Fail(int code) {
        // Copied before the throw, because resetting the statement during unwinding may change the
        // connection's message. Without a handle only the code's general text is available.
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        // The low byte is the primary code; the extended part above it matters only for
        // constraints, where a UNIQUE clash is Retry and others, such as a failed CHECK, are
        // Failed.
        switch (code & 0xFF) {
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                throw RegistryError(Problem::Locked, name_,
                                    "locked by another process for longer than " + Seconds() + " (" + message + ")");
            case SQLITE_READONLY:
                throw RegistryError(Problem::ReadOnly, name_, "it cannot be written (" + message + ")");
            case SQLITE_NOTADB:
                throw RegistryError(Problem::Damaged, name_, "not an SQLite database (" + message + ")");
            case SQLITE_CORRUPT:
                throw RegistryError(Problem::Damaged, name_, "damaged (" + message + ")");
            case SQLITE_CANTOPEN:
                throw RegistryError(Problem::Unreachable, name_, "it cannot be opened (" + message + ")");
            case SQLITE_CONSTRAINT:
                if (code == SQLITE_CONSTRAINT_UNIQUE) throw RegistryError(Problem::Retry, name_, message);
                throw RegistryError(Problem::Failed, name_, "a row was refused (" + message + ")");
            default:
                throw RegistryError(Problem::Failed, name_, message);
        }
    }

    std::string Seconds() const {
        // 10000 gives "10 s", 1500 gives "1500 ms".
        return wait_ % 1000 == 0 ? std::to_string(wait_ / 1000) + " s" : std::to_string(wait_) + " ms";
    }

    std::string name_;
    int wait_;
    sqlite3* db_ = nullptr;
    // Owns the statements, which are finalized only in the destructor.
    std::map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace

// If Open throws, the unique_ptr destroys the store and with it the connection. No table is
// created here: a new file still reports schema version 0.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, const StoreOptions& options) {
    auto store = std::make_unique<SqliteStore>(path, options);
    store->Open(path, options);
    return store;
}

}  // namespace meshmark::registry
