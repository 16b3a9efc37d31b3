// The registry tests' two backends behind one fixture: a fresh registry of
// either kind per test, a session of the test's own beside the registry's
// (to spoil it, lock it, or look at what is stored), and a snapshot of
// everything stored, to show that a refused operation wrote nothing.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "postgres_server.h"
#include "registry/registry.h"
#include "work_dir.h"

namespace meshmark::testing {

enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

// The test's own connection to a registry: raw SQL, no rules of the registry's.
class Session {
public:
    Session(Backend backend, const std::string& location) : backend_(backend) {
        if (backend_ == Backend::Sqlite) {
            sqlite3_open_v2(location.c_str(), &sqlite_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        } else {
            postgres_ = PQconnectdb(location.c_str());
        }
    }
    ~Session() {
        if (sqlite_ != nullptr) sqlite3_close(sqlite_);
        if (postgres_ != nullptr) PQfinish(postgres_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The first column of the first row, "" for none, or "error: ...".
    std::string Execute(const std::string& sql) {
        if (backend_ == Backend::Sqlite) {
            std::string first;
            char* message = nullptr;
            const auto keep = [](void* into, int columns, char** values, char**) {
                auto& text = *static_cast<std::string*>(into);
                if (text.empty() && columns > 0 && values[0] != nullptr) text = values[0];
                return 0;
            };
            if (sqlite3_exec(sqlite_, sql.c_str(), keep, &first, &message) != SQLITE_OK) {
                first = std::string("error: ") + (message != nullptr ? message : "");
            }
            sqlite3_free(message);
            return first;
        }
        if (PQstatus(postgres_) != CONNECTION_OK) return std::string("error: ") + PQerrorMessage(postgres_);
        PGresult* result = PQexec(postgres_, sql.c_str());
        std::string answer;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0) {
            answer = PQgetvalue(result, 0, 0);
        } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            answer = std::string("error: ") + PQresultErrorMessage(result);
        }
        PQclear(result);
        return answer;
    }

private:
    Backend backend_;
    sqlite3* sqlite_ = nullptr;
    PGconn* postgres_ = nullptr;
};

class RegistryTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            std::string whyNot;
            server_ = PostgresServer::Shared(whyNot);
            if (server_ == nullptr && PostgresServer::Installed()) FAIL() << whyNot;
            if (server_ == nullptr) GTEST_SKIP() << whyNot;
        }
        location_ = FreshLocation();
    }

    // A registry location nothing has used yet; a SQLite file's folder is
    // not made either.
    std::string FreshLocation() {
        if (GetParam() == Backend::Postgres) return server_->NewDatabase();
        return (folder_.path() / ("registry " + std::to_string(++locations_)) / "copies.sqlite").u8string();
    }

    registry::Registry Open(bool write, int waitMilliseconds = 10000) const {
        return registry::Registry::Open(location_, registry::OpenOptions{write, waitMilliseconds});
    }

    std::string Execute(const std::string& sql) const { return Session(GetParam(), location_).Execute(sql); }

    // Everything stored: for SQLite every file under the test's folder with
    // its bytes, for PostgreSQL the tables and the rows of the registry's.
    std::string Snapshot() const {
        std::string all;
        if (GetParam() == Backend::Sqlite) {
            std::error_code error;
            for (auto it = std::filesystem::recursive_directory_iterator(folder_.path(), error);
                 it != std::filesystem::recursive_directory_iterator(); ++it) {
                // The bytes as a hash: a difference is shown short.
                const std::string bytes = it->is_regular_file() ? ReadBytes(it->path()) : "";
                all += it->path().u8string() + (it->is_regular_file() ? " " + std::to_string(bytes.size()) + " bytes " +
                                                                            std::to_string(std::hash<std::string>()(bytes))
                                                                      : "/") +
                       "\n";
            }
            return all;
        }
        Session session(GetParam(), location_);
        for (const char* query :
             {"SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables "
              "WHERE table_schema = 'public'",
              "SELECT string_agg(version::text, ',') FROM schema_version",
              "SELECT string_agg(id || ':' || sha256, ',' ORDER BY id) FROM models",
              "SELECT string_agg(id || ':' || encode(bits, 'hex') || ':' || state || ':' || recipient, ',' ORDER BY id) "
              "FROM copies"}) {
            all += session.Execute(query) + "\n";
        }
        return all;
    }

    TemporaryFolder folder_{"registry"};
    PostgresServer* server_ = nullptr;
    std::string location_;
    int locations_ = 0;
};

}  // namespace meshmark::testing
