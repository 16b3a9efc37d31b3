// The one interface the registry needs from a database, with one
// implementation per backend (sqlite_store.cpp, postgres_store.cpp): a
// connection that runs the statements of sql.h, maps the database's errors
// to RegistryError, and keeps the payloads where matching reads them fast.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "registry/payload.h"
#include "registry/sql.h"

namespace meshmark::registry {

// A statement's parameter: NULL, an integer, text, or bytes (a Blob).
struct Blob {
    std::string bytes;
};
using Value = std::variant<std::nullptr_t, std::int64_t, std::string, Blob>;
// A result row, column by column: none for NULL; text, the decimal digits of
// an integer, or the raw bytes of a blob.
using Row = std::vector<std::optional<std::string>>;

enum class TransactionKind {
    Read,
    Write,      // SQLite: BEGIN IMMEDIATE, so writers queue before they read
    Migration,  // Write, and on PostgreSQL also serialised with other migrations
};

class Store {
public:
    virtual ~Store() = default;

    // The registry's name for errors: its path, or its URL without the password.
    virtual const std::string& Name() const = 0;
    virtual const Dialect& Sql() const = 0;

    virtual void Begin(TransactionKind kind) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;

    // The schema version: 0 when the database holds no registry yet. Throws
    // (Damaged) for a SQLite file whose tables are someone else's.
    virtual int SchemaVersion() = 0;
    // Runs statements without parameters, such as a migration.
    virtual void Run(const std::string& statements) = 0;
    virtual std::vector<Row> Query(const char* statement, const std::vector<Value>& parameters) = 0;

    // The copy of the payloads that matching scans: kept in step inside the
    // writing transaction by those who add and remove copies.
    virtual void PayloadsAdded(const std::vector<Payload>& payloads) = 0;
    virtual void PayloadRemoved(const Payload& payload) = 0;
    // Every payload, in batches of packed kPayloadBytes-byte entries.
    virtual void EachPayloadBatch(const std::function<void(const std::uint8_t* packed, std::size_t count)>& take) = 0;
};

struct StoreOptions {
    // Opened to write: a missing SQLite file is created (with its folder),
    // and one that cannot be written is refused at once. Otherwise nothing is
    // ever written, not even a journal.
    bool write = false;
    // How long to wait for another process's lock before giving up (Locked).
    int waitMilliseconds = 10000;
};

// Throw RegistryError: Missing for an absent SQLite file not opened to
// write, Unreachable for a server that does not answer or a file that cannot
// be opened, ReadOnly for a SQLite file opened to write that cannot be written.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, const StoreOptions& options);
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, const StoreOptions& options);

}  // namespace meshmark::registry
