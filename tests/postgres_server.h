// A PostgreSQL server of the tests' own, from the binaries of Debian's
// postgresql package: a cluster made by initdb in a fresh temporary folder,
// reached only through a Unix socket in that folder, run as a user that is
// not root (the server refuses root, and CI runs as root), and stopped and
// removed when the test program ends. One per test program, started when a
// test first asks for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace meshmark::testing {

class PostgresServer {
public:
    // The program's server; none, with the reason, when it cannot be
    // started (no binaries, or not on this system), and a test skips.
    static PostgresServer* Shared(std::string& whyNot);
    // Whether the binaries and a user to run them as are there: when they
    // are, a server that does not start is a failure, not a skip.
    static bool Installed();

    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The URL of a new, empty database on the server.
    std::string NewDatabase();
    // The URL of a database with a password in it, which no output may show.
    static std::string WithPassword(const std::string& url);
    // Runs SQL on a database as the server's superuser; the first column of
    // the first row, or the error's message.
    std::string Execute(const std::string& url, const std::string& sql) const;
    // A URL at which no server answers: a loopback port nothing listens on.
    static std::string ClosedUrl();

private:
    PostgresServer() = default;
    bool Start(std::string& whyNot);

    std::filesystem::path folder_;
    int port_ = 0;
    int process_ = -1;
    int databases_ = 0;
};

// The user the tests run servers and unprivileged children as: themselves,
// or when root, `postgres` (made by the postgresql package) or else `nobody`.
struct TestUser {
    bool switches = false;  // running as root: children change to this user
    unsigned uid = 0, gid = 0;
    std::string name;
};
std::optional<TestUser> UnprivilegedUser();

// Runs a program as `user` (output and errors to `log`) and waits for it:
// its exit status, or -1 when it could not be started or did not exit.
int RunAs(const TestUser& user, const std::vector<std::string>& command, const std::filesystem::path& log);

}  // namespace meshmark::testing
