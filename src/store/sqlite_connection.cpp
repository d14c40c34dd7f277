#include "store/sqlite_connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

namespace korvel::store {
namespace {

StoreErrc ErrcOf(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
        return StoreErrc::unavailable;
    default:
        return StoreErrc::failed;
    }
}

class SqliteConnection final : public SqlConnection {
public:
    SqliteConnection(sqlite3* db, std::string shownUrl) : db_(db), shownUrl_(std::move(shownUrl)) {}
    ~SqliteConnection() override {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    SqlDialect dialect() const override { return SqlDialect::sqlite; }
    using SqlConnection::Exec;

    Status Exec(std::string_view sql, std::span<const SqlParam> params, SqlRows* rows) override {
        return Query(sql, params, [rows](const SqlRow& row) {
            if (rows) rows->push_back(row);
            return true;
        });
    }

    // Steps through the rows: one at a time in memory, whatever the count.
    Status Query(std::string_view sql, std::span<const SqlParam> params,
                 const std::function<bool(const SqlRow&)>& onRow) override {
        sqlite3_stmt* statement = nullptr;
        if (Status s = Prepare(sql, statement); !s) return s;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (Status s = Bind(statement, params); !s) return s;
        SqlRow row;
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                Status s = Error(rc);
                sqlite3_reset(statement);
                return s;
            }
            ReadRow(statement, row);
            if (!onRow(row)) break;
        }
        sqlite3_reset(statement);
        return {};
    }

    Status ExecScript(std::string_view sql) override {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
        if (rc == SQLITE_OK) return {};
        Status s = Status::Fail(ErrcOf(rc), "Production database " + shownUrl_ + ": " +
                                                (message ? message : sqlite3_errstr(rc)));
        sqlite3_free(message);
        return s;
    }

    Status BeginWrite() override { return Exec("BEGIN IMMEDIATE", {}); }
    Status Commit() override {
        Status s = Exec("COMMIT", {});
        if (!s && !sqlite3_get_autocommit(db_)) Rollback();
        return s;
    }
    void Rollback() override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    Status Bind(sqlite3_stmt* statement, std::span<const SqlParam> params) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const std::string name = "$" + std::to_string(i + 1);
            const int index = sqlite3_bind_parameter_index(statement, name.c_str());
            if (index == 0) continue; // a parameter this statement does not use
            const SqlParam& p = params[i];
            int rc = SQLITE_OK;
            switch (p.kind) {
            case SqlParam::Kind::null:
                rc = sqlite3_bind_null(statement, index);
                break;
            case SqlParam::Kind::integer:
                rc = sqlite3_bind_int64(statement, index, p.integer);
                break;
            case SqlParam::Kind::text:
                rc = sqlite3_bind_text(statement, index, p.text.data(),
                                       static_cast<int>(p.text.size()), SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK) return Error(rc);
        }
        return {};
    }

    static void ReadRow(sqlite3_stmt* statement, SqlRow& row) {
        const int columns = sqlite3_column_count(statement);
        row.resize(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            auto& cell = row[static_cast<std::size_t>(c)];
            if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                cell.reset();
            } else {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                cell.emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
            }
        }
    }

    Status Prepare(std::string_view sql, sqlite3_stmt*& statement) {
        auto found = statements_.find(std::string(sql));
        if (found != statements_.end()) {
            statement = found->second;
            return {};
        }
        const int rc =
            sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
        if (rc != SQLITE_OK) return Error(rc);
        statements_.emplace(std::string(sql), statement);
        return {};
    }

    Status Error(int rc) const {
        return Status::Fail(ErrcOf(rc),
                            "Production database " + shownUrl_ + ": " + sqlite3_errmsg(db_));
    }

    sqlite3* db_;
    std::string shownUrl_;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

std::string NotADatabase(const std::string& path) {
    return path + " is not an SQLite database";
}

// What a node that is not a regular file is, for the refusal.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    return "not a regular file";
}

} // namespace

std::string SqliteFileProblem(const std::string& path, bool create) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (!create && (errno == ENOENT || errno == ENOTDIR))
            return "the file " + path + " does not exist";
        return {}; // SQLite says why it cannot be made or read
    }
    if (!S_ISREG(st.st_mode)) return path + " is " + KindOf(st.st_mode);
    // An empty file is a database with nothing in it yet.
    if (st.st_size == 0) return {};
    // Only SQLite reads the file: closing a descriptor of our own would drop
    // every POSIX lock this process holds on it, those of its open
    // connections included, and another process would then take the
    // write-ahead log away from under them. SQLite keeps its descriptors
    // of one file together and never closes one that holds a lock.
    sqlite3* db = nullptr;
    std::string problem;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) ==
        SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 1000);
        const int rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        if ((rc & 0xFF) == SQLITE_NOTADB) problem = NotADatabase(path);
    }
    sqlite3_close(db);
    return problem; // any other trouble: SQLite says it when the store opens
}

Result<std::unique_ptr<SqlConnection>> OpenSqliteConnection(const std::string& path,
                                                            std::string_view shownUrl,
                                                            int busyTimeoutMs, bool create) {
    const std::string shown(shownUrl);
    if (const std::string problem = SqliteFileProblem(path, create); !problem.empty())
        return Status::Fail(StoreErrc::failed,
                            "Cannot open the production database " + shown + ": " + problem);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (create && !folder.empty()) std::filesystem::create_directories(folder, ec);
    // The file names the operators: a new one is for its owner alone
    // (SQLite would make it readable by everyone, and its journal files
    // take its mode). An existing file keeps the mode it was given. Only a
    // file made here is opened and closed here: no connection of this
    // process can hold a lock on it yet.
    if (create)
        if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            fd >= 0)
            ::close(fd);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0), nullptr);
    if (rc != SQLITE_OK) {
        std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (ec) reason += " (" + ec.message() + ")";
        sqlite3_close(db);
        return Status::Fail(StoreErrc::unavailable,
                            "Cannot open the production database " + shown + ": " + reason);
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // SQLite finds out a file that is not a database at its first read.
    if ((sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) & 0xFF) ==
        SQLITE_NOTADB) {
        sqlite3_close(db);
        return Status::Fail(StoreErrc::failed, "Cannot open the production database " + shown +
                                                   ": " + NotADatabase(path));
    }
    auto connection = std::make_unique<SqliteConnection>(db, shown);
    // WAL lets readers go on while a station writes; FULL syncs the WAL at
    // every commit, so a reserved number survives a power cut.
    SqlRows mode;
    Status s = connection->Exec("PRAGMA journal_mode=WAL", {}, &mode);
    if (s) s = connection->ExecScript("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
    if (!s) {
        return Status::Fail(s.code, "Cannot open the production database " + shown + ": " +
                                        s.error.substr(s.error.find(": ") + 2));
    }
    return Result<std::unique_ptr<SqlConnection>>(std::move(connection));
}

} // namespace korvel::store
