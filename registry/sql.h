// Every statement the registry runs, and the migrations of its schema, for
// both backends. Parameters are $1, $2, ...; statements both databases read
// alike are written once.
#pragma once

#include <vector>

namespace meshmark::registry {

// The schema this meshmark writes and reads.
constexpr int kSchemaVersion = 1;

struct Migration {
    int version;             // the schema version it brings the registry to
    const char* statements;  // run in one transaction with the version's update
};

struct Dialect {
    std::vector<Migration> migrations;  // in order, the last at kSchemaVersion
    // One row, one column: whether the schema_version table exists (SQLite:
    // the names of every table that is not SQLite's own).
    const char* tables;
};

const Dialect& SqliteSql();
const Dialect& PostgresSql();

namespace sql {

extern const char* const kSchemaVersion;     // -> version
extern const char* const kSetSchemaVersion;  // $1 version

// Inserts the model when new and locks its row to the end of the
// transaction, so that writers of copies of one model take turns.
extern const char* const kLockModel;         // $1 sha256 -> id
extern const char* const kPayloadsOfModel;   // $1 model id -> bits
extern const char* const kCopyWithBits;      // $1 bits -> id, recipient
extern const char* const kInsertCopy;        // $1..$12 -> id
extern const char* const kCompleteCopy;      // $1 id, $2 marked sha256, $3 marked size -> id
extern const char* const kDeleteCopy;        // $1 id -> bits

// -> the record's columns, in the order RecordOfRow reads them.
extern const char* const kCopyById;          // $1 id
extern const char* const kCopiesByMarkedFile;  // $1 sha256
extern const char* const kCopyByBits;        // $1 bits
extern const char* const kCopiesAfter;       // $1 id, $2 limit: in id order
extern const char* const kPayloadsAfter;     // $1 id, $2 limit -> id, bits in id order

// SQLite's packed copy of the payloads, for matching: blocks of entries,
// appended to the last block (sqlite_store.cpp).
extern const char* const kLastBlock;         // -> block, payloads
extern const char* const kAddBlock;          // $1 payloads
extern const char* const kSetBlock;          // $1 block, $2 payloads
extern const char* const kDeleteBlock;       // $1 block
extern const char* const kBlocks;            // -> block, payloads

// PostgreSQL: serialises migrations of one database (the key spells "mmrk").
extern const char* const kMigrationLock;

}  // namespace sql
}  // namespace meshmark::registry
