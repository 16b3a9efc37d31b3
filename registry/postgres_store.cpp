// The registry in a PostgreSQL database, for a team. Writers of copies of
// one model take turns on the model's row lock (sql::kLockModel); bits
// unique in the whole registry are the unique constraint's, and a writer
// that loses a race to it tries its whole transaction again. Readers see
// one snapshot per transaction.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include <libpq-fe.h>

#include "registry/location.h"
#include "registry/registry_error.h"
#include "registry/store.h"

namespace meshmark::registry {
namespace {

constexpr Oid kByteaType = 17;  // pg_type.oid of bytea, fixed in every server
// Payloads read at once by EachPayloadBatch.
constexpr int kPayloadPage = 65536;

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The first line of a libpq message, without its "ERROR:  " or "FATAL:  ".
std::string FirstLine(const char* message) {
    // A std::string must not be built from a null pointer, so null becomes empty text.
    std::string line = message == nullptr ? "" : message;
    line = line.substr(0, line.find('\n'));
    for (const char* prefix : {"ERROR:  ", "FATAL:  "}) {
        if (line.rfind(prefix, 0) == 0) line.erase(0, std::char_traits<char>::length(prefix));
    }
    return line;
}

// bytea in text form: \x and two hexadecimal digits per byte.
std::string Unhex(const std::string& text) {
    std::string bytes;
    if (text.rfind("\\x", 0) != 0) return text;
    // Letters of either case work, because setting the bit 0x20 turns 'F' into 'f'. "\x4F" gives 4
    // * 16 + 15 = 79.
    const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t at = 2; at + 1 < text.size(); at += 2) {
        bytes += static_cast<char>(digit(text[at]) * 16 + digit(text[at + 1]));
    }
    return bytes;
}

// One connection and the statements run on it. The object starts unconnected, and Connect must
// succeed before anything else reaches the server. Results of Run and Query pass through Check,
// which turns a failure into a RegistryError whose Problem tells the caller how to react.
class PostgresStore : public Store {
public:
    PostgresStore(const std::string& url, const StoreOptions& options)
        : name_(DisplayName(url)), wait_(options.waitMilliseconds) {}

    ~PostgresStore() override {
        if (connection_ != nullptr) PQfinish(connection_);
    }

    // The connection timeout is the wait rounded up to whole seconds, at least 2: 1200 ms gives
    // (1200 + 999) / 1000 = 2, and 4500 ms gives 5. A timeout of 0 would make libpq wait without
    // end.
    void Connect(const std::string& url) {
        // Defaults first: what the URL says overrides them.
        const std::string timeout = std::to_string(std::max(2, (wait_ + 999) / 1000));
        const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "dbname", nullptr};
        const char* values[] = {timeout.c_str(), "meshmark", "UTF8", url.c_str(), nullptr};
        // The final 1 lets libpq expand dbname as a URL; otherwise the whole URL would be taken
        // for a database name.
        connection_ = PQconnectdbParams(keys, values, 1);
        if (connection_ == nullptr) throw RegistryError(Problem::Failed, name_, "out of memory");
        // A failed attempt also returns an object. It holds the message, and the destructor frees
        // it.
        if (PQstatus(connection_) != CONNECTION_OK) {
            throw RegistryError(Problem::Unreachable, name_, "cannot connect (" + FirstLine(PQerrorMessage(connection_)) + ")");
        }
        // The server's notices (a table that exists already) are not the user's concern.
        PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
        // A lock wait that runs past this limit fails with SQLSTATE 55P03, which Check reports as
        // Locked. The setting belongs to the session, so it covers every later transaction.
        Run("SET lock_timeout = '" + std::to_string(wait_) + "ms'");
    }

    const std::string& Name() const override { return name_; }
    const Dialect& Sql() const override { return PostgresSql(); }

    void Begin(TransactionKind kind) override {
        // Repeatable read keeps all statements of a reader on one snapshot, so the pages of
        // EachPayloadBatch and the lookups after them agree.
        Run(kind == TransactionKind::Read ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
        // Taken before the caller reads the schema version again, so that a second migrating
        // process waits and then sees what the first one did.
        if (kind == TransactionKind::Migration) Query(sql::kMigrationLock, {});
    }
    void Commit() override { Run("COMMIT"); }
    void Rollback() noexcept override {
        // Nothing is open any more, for instance after a COMMIT that failed and ended the
        // transaction.
        if (PQtransactionStatus(connection_) == PQTRANS_IDLE) return;
        // The result goes unchecked: this runs from a destructor, often while another error is on
        // its way, and a throw out of a noexcept function would end the program.
        Result ignored(PQexec(connection_, "ROLLBACK"), PQclear);
    }

    int SchemaVersion() override {
        const std::vector<Row> exists = Query(Sql().tables, {});
        // Results arrive as text, so a true boolean reads "t". Version 0 means that there is no
        // registry here yet.
        if (exists.empty() || exists[0].at(0) != "t") return 0;
        const std::vector<Row> version = Query(sql::kSchemaVersion, {});
        if (version.size() != 1 || !version[0].at(0)) {
            throw RegistryError(Problem::Damaged, name_, "its schema_version table does not hold one version");
        }
        return std::atoi(version[0][0]->c_str());
    }

    // PQexec takes several statements in one string, as a migration may need, while PQexecParams
    // takes just one.
    void Run(const std::string& statements) override {
        Result result(PQexec(connection_, statements.c_str()), PQclear);
        Check(result.get());
    }

    std::vector<Row> Query(const char* statement, const std::vector<Value>& parameters) override {
        // Sized once, before any pointer is taken: `values` points into these strings, so they
        // must neither move nor change until PQexecParams returns.
        std::vector<std::string> texts(parameters.size());
        // A pointer left null is sent as NULL. An empty string still has a non-null data(), so it
        // arrives as an empty string.
        std::vector<const char*> values(parameters.size(), nullptr);
        std::vector<int> lengths(parameters.size(), 0), formats(parameters.size(), 0);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const Value& value = parameters[i];
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                texts[i] = std::to_string(*number);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                texts[i] = *text;
            } else if (const auto* blob = std::get_if<Blob>(&value)) {
                texts[i] = blob->bytes;
                formats[i] = 1;  // bytes as they are, not escaped
            } else {
                continue;  // NULL
            }
            values[i] = texts[i].data();
            lengths[i] = static_cast<int>(texts[i].size());
        }
        // No parameter types are given, so the server infers them from the statement. The last 0
        // asks for results as text, which is why numbers come back as digits and bytea needs
        // Unhex.
        Result result(PQexecParams(connection_, statement, static_cast<int>(parameters.size()), nullptr, values.data(),
                                   lengths.data(), formats.data(), 0),
                      PQclear);
        Check(result.get());
        std::vector<Row> rows;
        const int columns = PQnfields(result.get());
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            Row row;
            for (int c = 0; c < columns; ++c) {
                // PQgetvalue returns an empty string for NULL too, so NULL has to be asked for
                // separately.
                if (PQgetisnull(result.get(), r, c)) {
                    row.emplace_back();
                    continue;
                }
                std::string text(PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
                row.emplace_back(PQftype(result.get(), c) == kByteaType ? Unhex(text) : std::move(text));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Matching reads the copies' own rows: no second copy of the payloads to
    // keep, and no row every writer would have to lock.
    void PayloadsAdded(const std::vector<Payload>&) override {}
    void PayloadRemoved(const Payload&) override {}

    // Each page starts after the last id of the one before. The pages form one consistent scan
    // only inside a Read transaction, as Registry::Match holds. `take` may get a count of 0, as it
    // does for an empty registry, and its pointer is good only during the call, because the buffer
    // is reused.
    void EachPayloadBatch(const std::function<void(const std::uint8_t*, std::size_t)>& take) override {
        std::string packed;
        for (std::int64_t after = 0;;) {
            const std::vector<Row> page = Query(sql::kPayloadsAfter, {after, std::int64_t{kPayloadPage}});
            packed.clear();
            for (const Row& row : page) {
                // An entry of another length would shift all that follow it in the packed buffer,
                // so it is left out.
                if (row.at(1) && row[1]->size() == kPayloadBytes) packed += *row[1];
            }
            take(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size() / kPayloadBytes);
            // The rows read decide, not the entries packed, so a skipped row does not end the scan
            // early. If exactly 65536 rows were left, one more, empty page follows.
            if (page.size() < static_cast<std::size_t>(kPayloadPage)) return;
            after = std::stoll(page.back().at(0).value_or("0"));
        }
    }

private:
    void Check(const PGresult* result) {
        const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const std::string message =
            FirstLine(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
        // Tested before the SQLSTATE, because a lost connection may leave no state to read.
        if (PQstatus(connection_) == CONNECTION_BAD) {
            throw RegistryError(Problem::Unreachable, name_, "lost the connection (" + message + ")");
        }
        const char* field = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string state = field != nullptr ? field : "";
        if (state == "55P03") {
            throw RegistryError(Problem::Locked, name_,
                                "locked by another session for longer than " + std::to_string(wait_) + " ms (" + message + ")");
        }
        // Must come before the test for "42" below: 42501, a missing privilege, starts with the
        // same digits and would be reported as Damaged.
        if (state == "25006" || state == "42501") {
            throw RegistryError(Problem::ReadOnly, name_, "it cannot be written (" + message + ")");
        }
        // A unique violation, a serialization failure or a deadlock ends this transaction, but the
        // same work may succeed in a new one. Registry::Insert tries again on Retry.
        if (state == "23505" || state == "40001" || state == "40P01") throw RegistryError(Problem::Retry, name_, message);
        // Undefined tables, columns or functions, wrong types: not our schema.
        if (state.rfind("42", 0) == 0) {
            throw RegistryError(Problem::Damaged, name_, "its tables are not a registry's as this meshmark knows them (" +
                                                             message + ")");
        }
        if (state.rfind("08", 0) == 0) throw RegistryError(Problem::Unreachable, name_, message);
        throw RegistryError(Problem::Failed, name_, message);
    }

    std::string name_;
    int wait_;
    PGconn* connection_ = nullptr;
};

}  // namespace

// Connecting is a step of its own, after construction: when Connect throws, the store is a
// complete object, so its destructor runs and closes the connection.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, const StoreOptions& options) {
    auto store = std::make_unique<PostgresStore>(url, options);
    store->Connect(url);
    return store;
}

}  // namespace meshmark::registry
