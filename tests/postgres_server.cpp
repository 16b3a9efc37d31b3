/*
 * Finds a PostgreSQL installation and a user other than root, then runs one private server that
 * the tests share. Shared makes a single start attempt: Start creates a folder, runs initdb to
 * completion as the chosen user, launches postgres and polls until it answers. NewDatabase, and
 * Execute on the URLs it returns, rely on the folder and port that Start recorded. The destructor
 * stops the server before deleting the folder, and it also cleans up after a start that failed
 * halfway. On Windows no server is started and the helpers return fixed failure values.
 */
#include "postgres_server.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>
#endif

namespace meshmark::testing {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

bool HasServer(const fs::path& folder) {
    std::error_code error;
    return fs::exists(folder / "initdb", error) && fs::exists(folder / "postgres", error);
}

// $MESHMARK_TEST_POSTGRES_BIN, else the newest of Debian's versioned
// folders, else the PATH.
std::optional<fs::path> ServerBinaries() {
    // Taken without a look inside, so a wrong folder shows up later as a failed initdb, not as a
    // fallback to the other places.
    if (const char* named = std::getenv("MESHMARK_TEST_POSTGRES_BIN")) return fs::path(named);
    std::optional<fs::path> newest;
    int newestVersion = -1;
    std::error_code error;
    // With the error code, a missing folder gives an empty loop instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string name = entry.path().filename().string();
        // Compared as numbers, so 16 beats 9, which string order would reverse. A name without
        // leading digits counts as 0 and wins only when no numbered folder holds a server.
        const int version = std::atoi(name.c_str());
        if (version > newestVersion && HasServer(entry.path() / "bin")) {
            newestVersion = version;
            newest = entry.path() / "bin";
        }
    }
    if (newest) return newest;
    std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        if (!folder.empty() && HasServer(folder)) return fs::path(folder);
    }
    return std::nullopt;
}

// A loopback TCP port nothing listened on a moment ago.
int FreePort() {
    // Binding to port 0 makes the kernel pick an unused port, and getsockname reads back which.
    // Closing the probe frees the port again, so another process could take it before the caller
    // does. Returns 0 when any step fails.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (probe >= 0) close(probe);
    return port;
}

// Starts `command` as `user`, output and errors appended to `log`. With
// `dieWithParent` the child is stopped (SIGQUIT: PostgreSQL's immediate
// shutdown) when the test program dies, however it dies.
pid_t Spawn(const TestUser& user, const std::vector<std::string>& command, const fs::path& log, bool dieWithParent) {
    // Everything that allocates is done before the fork: in a child forked from a program with
    // several threads, another thread may have held the heap's lock. The pointers borrow from
    // `command`, which the child has in its own copy of memory.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const std::string logPath = log.string(), folder = log.parent_path().string();
    // Noted before the fork so that the child can compare: if the parent died before prctl took
    // effect, no signal would ever come, and getppid no longer matches.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0) return child;
    const int output = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int input = open("/dev/null", O_RDONLY);
    // Exit statuses tell the stages apart: 126 for a failed setup, 125 for the tie to the parent,
    // 127 for a failed exec. _exit leaves out the exit handlers and buffered output inherited from
    // the test program.
    if (output < 0 || input < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) _exit(126);
    // The groups go first, since after setuid the process no longer has the right to change them.
    if (user.switches && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) _exit(126);
    // After the change of user, which clears the death signal.
    if (dieWithParent && (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)) _exit(125);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
}

// The last 2000 bytes, where the cause of a failure usually stands: a log of 2500 bytes is given
// from byte 500 on. A log that cannot be opened gives an empty string.
std::string Tail(const fs::path& log) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

#endif

}  // namespace

std::optional<TestUser> UnprivilegedUser() {
#ifdef _WIN32
    return std::nullopt;
#else
    TestUser user;
    if (geteuid() != 0) {
        user.uid = geteuid();
        user.gid = getegid();
        // A numeric user id need not have an account entry, as in some containers; the number then
        // serves as the name.
        const passwd* self = getpwuid(user.uid);
        user.name = self != nullptr ? self->pw_name : std::to_string(user.uid);
        return user;
    }
    for (const char* name : {"postgres", "nobody"}) {
        if (const passwd* entry = getpwnam(name); entry != nullptr && entry->pw_uid != 0) {
            user.switches = true;
            user.uid = entry->pw_uid;
            user.gid = entry->pw_gid;
            user.name = name;
            return user;
        }
    }
    return std::nullopt;
#endif
}

int RunAs(const TestUser& user, const std::vector<std::string>& command, const fs::path& log) {
#ifdef _WIN32
    return -1;
#else
    const pid_t child = Spawn(user, command, log, false);
    int status = 0;
    // A child ended by a signal has no exit status and gives -1, while a program that could not be
    // executed gives 127 from Spawn.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
#endif
}

bool PostgresServer::Installed() {
#ifdef _WIN32
    return false;
#else
    return ServerBinaries().has_value() && UnprivilegedUser().has_value();
#endif
}

PostgresServer* PostgresServer::Shared(std::string& whyNot) {
    // Being static, the server is destroyed at normal program exit. After a failed attempt the
    // pointer stays null and later calls repeat the stored reason without trying again.
    static std::unique_ptr<PostgresServer> server;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::unique_ptr<PostgresServer> started(new PostgresServer);
        if (started->Start(failure)) server = std::move(started);
    }
    whyNot = failure;
    return server.get();
}

bool PostgresServer::Start(std::string& whyNot) {
#ifdef _WIN32
    whyNot = "the tests start PostgreSQL on POSIX systems only";
    return false;
#else
    const std::optional<fs::path> binaries = ServerBinaries();
    const std::optional<TestUser> user = UnprivilegedUser();
    if (!binaries) {
        whyNot = "no PostgreSQL server (initdb and postgres): Debian's postgresql package provides them";
        return false;
    }
    if (!user) {
        whyNot = "no user other than root to run PostgreSQL as (neither postgres nor nobody exists)";
        return false;
    }
    // The server's user must reach the folder, and its socket's path must
    // stay within the 107 bytes a Unix socket's name may have: /tmp serves
    // where the tests' own temporary folder might not.
    std::random_device random;
    // Worked out for a base of 40 characters: the folder's name adds up to about 35 (18 fixed, 10
    // random digits, 7 of process id) and "/.s.PGSQL." with a five-digit port 15, about 90 in all.
    const std::string base = user->switches || ::testing::TempDir().size() > 40 ? "/tmp/" : ::testing::TempDir();
    folder_ = fs::path(base) / ("meshmark-postgres-" + std::to_string(random()) + std::to_string(getpid()));
    std::error_code error;
    // create_directory also returns false when the folder already exists, so an existing one is
    // never taken over.
    if (!fs::create_directory(folder_, error) || chown(folder_.c_str(), user->uid, user->gid) != 0) {
        whyNot = "cannot make " + folder_.string() + " for the server";
        return false;
    }
    const fs::path data = folder_ / "data";
    const int made = RunAs(*user,
                           {(*binaries / "initdb").string(), "-D", data.string(), "-U", "meshmark", "-A", "trust", "-E",
                            "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                           folder_ / "initdb.log");
    if (made != 0) {
        whyNot = "initdb failed as " + user->name + ":\n" + Tail(folder_ / "initdb.log");
        return false;
    }
    port_ = FreePort();
    // No TCP at all: the socket in the folder is the only way in, and the
    // port only names it.
    process_ = Spawn(*user,
                     {(*binaries / "postgres").string(), "-D", data.string(), "-k", folder_.string(), "-p",
                      std::to_string(port_), "-c", "listen_addresses=", "-c", "fsync=off", "-c",
                      "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=60"},
                     folder_ / "server.log", true);
    // libpq takes a host that begins with a slash as the folder of a Unix socket.
    const std::string conninfo =
        "host=" + folder_.string() + " port=" + std::to_string(port_) + " user=meshmark dbname=postgres";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(conninfo.c_str()) != PQPING_OK) {
        int status = 0;
        // A failed fork is tested first, because waitpid on -1 would wait for any child. Once the
        // child is reaped its id may be reused, so process_ is reset to keep the destructor from
        // signalling a stranger.
        if (process_ < 0 || waitpid(process_, &status, WNOHANG) == process_) {
            process_ = -1;
            whyNot = "the PostgreSQL server did not start:\n" + Tail(folder_ / "server.log");
            return false;
        }
        // process_ stays set here, so the destructor still stops the slow server.
        if (std::chrono::steady_clock::now() > deadline) {
            whyNot = "the PostgreSQL server did not answer within a minute:\n" + Tail(folder_ / "server.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
#endif
}

PostgresServer::~PostgresServer() {
#ifndef _WIN32
    if (process_ > 0) {
        kill(process_, SIGINT);  // a fast shutdown: sessions ended, no checkpoint wait
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        // Zero means still running. The loop also reaps the child, and after 20 seconds the server
        // is killed outright.
        while (waitpid(process_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(process_, SIGKILL);
                waitpid(process_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
#endif
}

std::string PostgresServer::NewDatabase() {
    const std::string name = "registry_" + std::to_string(++databases_);
    const std::string base = "postgresql://meshmark@/";
    const std::string where = "?host=" + folder_.string() + "&port=" + std::to_string(port_);
    const std::string failure = Execute(base + "postgres" + where, "CREATE DATABASE " + name);
    EXPECT_EQ(failure, "") << "cannot create database " << name;
    return base + name + where;
}

// Expects a URL that begins with exactly this user, as those of NewDatabase and ClosedUrl do; the
// password is inserted right before the @.
std::string PostgresServer::WithPassword(const std::string& url) {
    const std::string user = "postgresql://meshmark";
    return user + ":Secret-Word" + url.substr(user.size());
}

std::string PostgresServer::Execute(const std::string& url, const std::string& sql) const {
#ifdef _WIN32
    return "no PostgreSQL on Windows";
#else
    PGconn* connection = PQconnectdb(url.c_str());
    std::string answer;
    if (PQstatus(connection) != CONNECTION_OK) {
        answer = PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK) {
            // Copied into the string before PQclear frees the result. No rows, an SQL NULL and an
            // empty value all read as "", as does a command without rows that succeeds.
            answer = PQntuples(result) > 0 && PQnfields(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        } else if (status != PGRES_COMMAND_OK) {
            answer = PQresultErrorMessage(result);
        }
        PQclear(result);
    }
    // Needed after a failed connection too, since libpq still hands out an object to free.
    PQfinish(connection);
    return answer;
#endif
}

std::string PostgresServer::ClosedUrl() {
#ifdef _WIN32
    return "postgresql://meshmark@127.0.0.1:1/registry";
#else
    return "postgresql://meshmark@127.0.0.1:" + std::to_string(FreePort()) + "/registry";
#endif
}

}  // namespace meshmark::testing
