#include "registry/sql.h"

namespace meshmark::registry {

// The schema, version 1. A copy's bits are unique in the whole registry;
// the rule that copies of one model differ in many bits is the registry's
// (issuing.h), under the lock of the model's row. Times are UTC text, the
// same on both backends. The CHECKs hold what the registry's code assumes
// of a row, whoever wrote it.
const Dialect& SqliteSql() {
    static const Dialect dialect{
        {{1, R"(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (0);
CREATE TABLE models (
    id INTEGER PRIMARY KEY,
    sha256 TEXT NOT NULL UNIQUE CHECK (length(sha256) = 64)
);
CREATE TABLE copies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    model_id INTEGER NOT NULL REFERENCES models (id),
    recipient TEXT NOT NULL CHECK (recipient <> ''),
    source_name TEXT NOT NULL,
    source_points INTEGER NOT NULL CHECK (source_points >= 0),
    bits BLOB NOT NULL UNIQUE CHECK (length(bits) = 12),
    text TEXT,
    origin TEXT NOT NULL CHECK (origin IN ('drawn', 'given')),
    state TEXT NOT NULL CHECK (state IN ('reserved', 'issued')),
    marked_sha256 TEXT CHECK (length(marked_sha256) = 64),
    marked_size INTEGER CHECK (marked_size >= 0),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    tool_version TEXT NOT NULL,
    note TEXT,
    CHECK ((state = 'issued') = (marked_sha256 IS NOT NULL) AND (marked_sha256 IS NULL) = (marked_size IS NULL))
);
CREATE INDEX copies_by_model ON copies (model_id);
CREATE INDEX copies_by_marked_file ON copies (marked_sha256);
CREATE TABLE payload_blocks (block INTEGER PRIMARY KEY, payloads BLOB NOT NULL);
)"}},
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
    };
    return dialect;
}

const Dialect& PostgresSql() {
    static const Dialect dialect{
        {{1, R"(
CREATE TABLE schema_version (version integer NOT NULL);
INSERT INTO schema_version (version) VALUES (0);
CREATE TABLE models (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    sha256 text NOT NULL UNIQUE CHECK (length(sha256) = 64)
);
CREATE TABLE copies (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    model_id bigint NOT NULL REFERENCES models (id),
    recipient text NOT NULL CHECK (recipient <> ''),
    source_name text NOT NULL,
    source_points bigint NOT NULL CHECK (source_points >= 0),
    bits bytea NOT NULL UNIQUE CHECK (length(bits) = 12),
    text text,
    origin text NOT NULL CHECK (origin IN ('drawn', 'given')),
    state text NOT NULL CHECK (state IN ('reserved', 'issued')),
    marked_sha256 text CHECK (length(marked_sha256) = 64),
    marked_size bigint CHECK (marked_size >= 0),
    created_at text NOT NULL DEFAULT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    tool_version text NOT NULL,
    note text,
    CHECK ((state = 'issued') = (marked_sha256 IS NOT NULL) AND (marked_sha256 IS NULL) = (marked_size IS NULL))
);
CREATE INDEX copies_by_model ON copies (model_id);
CREATE INDEX copies_by_marked_file ON copies (marked_sha256);
)"}},
        // A plain query of the catalog, on this statement's snapshot: a name
        // looked up through the server's caches may miss a table that another
        // session has just created.
        "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
        "AND tablename = 'schema_version')",
    };
    return dialect;
}

namespace sql {

const char* const kSchemaVersion = "SELECT version FROM schema_version";
const char* const kSetSchemaVersion = "UPDATE schema_version SET version = $1";

// The idle update takes the row lock that a plain select would need FOR
// UPDATE for, and returns the id whether the row is new or not.
const char* const kLockModel =
    "INSERT INTO models (sha256) VALUES ($1) ON CONFLICT (sha256) DO UPDATE SET sha256 = excluded.sha256 "
    "RETURNING id";
const char* const kPayloadsOfModel = "SELECT bits FROM copies WHERE model_id = $1";
const char* const kCopyWithBits = "SELECT id, recipient FROM copies WHERE bits = $1";
const char* const kInsertCopy =
    "INSERT INTO copies (model_id, recipient, source_name, source_points, bits, text, origin, state, marked_sha256, "
    "marked_size, tool_version, note) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) RETURNING id";
const char* const kCompleteCopy =
    "UPDATE copies SET state = 'issued', marked_sha256 = $2, marked_size = $3 WHERE id = $1 AND state = 'reserved' "
    "RETURNING id";
const char* const kDeleteCopy = "DELETE FROM copies WHERE id = $1 RETURNING bits";

#define MESHMARK_RECORD_COLUMNS                                                                                  \
    "SELECT copies.id, copies.recipient, models.sha256, copies.source_name, copies.source_points, copies.bits, " \
    "copies.text, copies.origin, copies.state, copies.marked_sha256, copies.marked_size, copies.created_at, "   \
    "copies.tool_version, copies.note FROM copies JOIN models ON models.id = copies.model_id "
const char* const kCopyById = MESHMARK_RECORD_COLUMNS "WHERE copies.id = $1";
const char* const kCopiesByMarkedFile = MESHMARK_RECORD_COLUMNS "WHERE copies.marked_sha256 = $1 ORDER BY copies.id";
const char* const kCopyByBits = MESHMARK_RECORD_COLUMNS "WHERE copies.bits = $1";
const char* const kCopiesAfter = MESHMARK_RECORD_COLUMNS "WHERE copies.id > $1 ORDER BY copies.id LIMIT $2";
#undef MESHMARK_RECORD_COLUMNS
const char* const kPayloadsAfter = "SELECT id, bits FROM copies WHERE id > $1 ORDER BY id LIMIT $2";

const char* const kLastBlock = "SELECT block, payloads FROM payload_blocks ORDER BY block DESC LIMIT 1";
const char* const kAddBlock = "INSERT INTO payload_blocks (payloads) VALUES ($1)";
const char* const kSetBlock = "UPDATE payload_blocks SET payloads = $2 WHERE block = $1";
const char* const kDeleteBlock = "DELETE FROM payload_blocks WHERE block = $1";
const char* const kBlocks = "SELECT block, payloads FROM payload_blocks ORDER BY block";

const char* const kMigrationLock = "SELECT pg_advisory_xact_lock(1835889259)";

}  // namespace sql
}  // namespace meshmark::registry
