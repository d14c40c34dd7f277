#pragma once
// A PostgreSQL 15 server of the tests' own: a cluster made by initdb in a
// temporary folder (under TMPDIR), listening on a Unix socket in that folder only (no TCP),
// run as the `postgres` user when the tests run as root, stopped and removed
// by the destructor. Fresh databases for each test come from NewDatabase.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvel::testing {

class PostgresServer {
public:
    static constexpr const char* kBinDir = "/usr/lib/postgresql/15/bin";

    PostgresServer() = default;
    ~PostgresServer() { Stop(); }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes and starts the cluster; false with error() set when it cannot.
    bool Start() {
        if (!std::filesystem::exists(std::string(kBinDir) + "/initdb"))
            return Fail(std::string("PostgreSQL 15 is not installed (no ") + kBinDir +
                        "/initdb): run scripts/install-deps.sh");
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvel-pg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return Fail("cannot make a temporary folder in " + pattern);
        folder_ = pattern;
        if (getuid() == 0) {
            // initdb refuses to run as root.
            const passwd* user = getpwnam("postgres");
            if (!user) return Fail("no `postgres` user to run the server as");
            if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0)
                return Fail("cannot hand " + folder_ + " to the postgres user");
            asUser_ = {"runuser", "-u", "postgres", "--"};
        }
        const std::string data = folder_ + "/data";
        if (!Run({std::string(kBinDir) + "/initdb", "-D", data, "-U", "postgres", "-A", "trust",
                  "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"}))
            return Fail("initdb failed: " + LogTail());
        return Resume();
    }

    // Stops the server as a crash or a pulled cable would, keeping its data;
    // Resume starts it again.
    bool Halt() {
        if (!started_) return true;
        started_ = false;
        if (!Run({std::string(kBinDir) + "/pg_ctl", "-D", folder_ + "/data", "-m", "immediate",
                  "-w", "stop"}))
            return Fail("pg_ctl stop failed: " + LogTail());
        return true;
    }
    bool Resume() {
        const std::string options = "-c listen_addresses='' -c unix_socket_directories='" +
                                    folder_ + "' -c max_connections=40 -c shared_buffers=32MB";
        if (!Run({std::string(kBinDir) + "/pg_ctl", "-D", folder_ + "/data", "-o", options, "-l",
                  folder_ + "/server.log", "-w", "-t", "60", "start"}))
            return Fail("pg_ctl start failed: " + LogTail());
        started_ = true;
        return true;
    }

    // Stops every process of the server (SIGSTOP), as a hung host would: its
    // sockets stay open and nothing answers. Thaw (SIGCONT) lets it go on.
    bool Freeze() { return Signal(SIGSTOP); }
    bool Thaw() { return Signal(SIGCONT); }

    void Stop() {
        if (started_) {
            Run({std::string(kBinDir) + "/pg_ctl", "-D", folder_ + "/data", "-m", "immediate", "-w",
                 "stop"});
            started_ = false;
        }
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
            folder_.clear();
        }
    }

    const std::string& error() const { return error_; }
    const std::string& socketFolder() const { return folder_; }

    // A libpq URI of database `name` on this server.
    std::string Url(const std::string& name) const {
        return "postgresql:///" + name + "?host=" + folder_ + "&user=postgres";
    }

    // Creates an empty database; its URI, or "" with error() set.
    std::string NewDatabase(const std::string& name) {
        PGconn* conn = PQconnectdb(Url("postgres").c_str());
        std::string url;
        if (PQstatus(conn) == CONNECTION_OK) {
            PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
            if (PQresultStatus(r) == PGRES_COMMAND_OK)
                url = Url(name);
            else
                error_ = PQresultErrorMessage(r);
            PQclear(r);
        } else {
            error_ = PQerrorMessage(conn);
        }
        PQfinish(conn);
        return url;
    }

private:
    // The postmaster (first line of postmaster.pid) and its children.
    bool Signal(int signal) {
        std::ifstream pidFile(folder_ + "/data/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0) return Fail("no postmaster.pid");
        std::vector<pid_t> pids{postmaster};
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // pid (comm) state ppid ...: comm may hold spaces, so read after ')'.
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == postmaster) pids.push_back(std::stoi(entry.path().filename().string()));
        }
        for (const pid_t pid : pids)
            ::kill(pid, signal);
        return true;
    }

    bool Fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    // Runs a server binary (as postgres when we are root), its output to
    // the folder's command log; true when it exits 0.
    bool Run(std::vector<std::string> command) {
        std::vector<std::string> argv = asUser_;
        argv.insert(argv.end(), command.begin(), command.end());
        const std::string log = folder_ + "/commands.log";
        const pid_t child = fork();
        if (child < 0) return false;
        if (child == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> args;
            for (std::string& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string LogTail() const {
        std::ifstream in(folder_ + "/commands.log");
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

    std::string folder_;
    std::vector<std::string> asUser_;
    bool started_ = false;
    std::string error_;
};

} // namespace korvel::testing
