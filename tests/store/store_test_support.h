/*
 * Gives each contract test the URL of a database of its own and opens production stores on it. The
 * test parameter picks the kind: an SQLite path lies in the fixture's temporary folder and
 * vanishes with it, while PostgreSQL databases are created on one server shared by the tests of
 * the process. That server's state sits in function-local statics, and GoogleTest stops it through
 * TearDown once the environment is registered.
 */
#pragma once
// The contract suite's two databases: an SQLite file in a temporary folder,
// and a fresh database on the tests' own PostgreSQL server, started at the
// first test that needs it and stopped when the suite ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "store/production_store.h"
#include "support/postgres_server.h"

namespace korvel::store::testing {

class ServerEnvironment : public ::testing::Environment {
public:
    // The running server, or nullptr with `error` set.
    static korvel::testing::PostgresServer* Server(std::string& error) {
        static bool tried = false;
        if (!tried) {
            // Set before the start, so a failed start is not repeated: later tests get nullptr and
            // the remembered error at once.
            tried = true;
            server() = std::make_unique<korvel::testing::PostgresServer>();
            if (!server()->Start()) {
                failure() = server()->error();
                server().reset();
            }
        }
        error = failure();
        return server().get();
    }
    void TearDown() override { server().reset(); }

private:
    // A static inside a function needs no definition outside the header, and files including it
    // share the one server.
    static std::unique_ptr<korvel::testing::PostgresServer>& server() {
        static std::unique_ptr<korvel::testing::PostgresServer> s;
        return s;
    }
    static std::string& failure() {
        static std::string f;
        return f;
    }
};

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("korvel-store-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time, under the other's feet.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Parameter: "sqlite" or "postgres". Each test gets its own empty database.
class StoreContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        url_ = NewDatabaseUrl();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty URL.
        ASSERT_FALSE(url_.empty());
    }

    bool postgres() const { return GetParam() == "postgres"; }
    const std::string& url() const { return url_; }

    std::string NewDatabaseUrl() {
        // Counts across the tests of the process, and the pid separates processes sharing a place:
        // korvel_4711_1, then korvel_4711_2.
        static int count = 0;
        const std::string name =
            "korvel_" + std::to_string(getpid()) + "_" + std::to_string(++count);
        // Only a path is made up here; the file appears when something opens it.
        if (!postgres()) return "sqlite:" + (folder_.path() / (name + ".sqlite")).string();
        std::string error;
        korvel::testing::PostgresServer* server = ServerEnvironment::Server(error);
        if (!server) {
            ADD_FAILURE() << "The tests' PostgreSQL server did not start: " << error;
            return "";
        }
        std::string url = server->NewDatabase(name);
        if (url.empty()) ADD_FAILURE() << "CREATE DATABASE failed: " << server->error();
        return url;
    }

    std::unique_ptr<ProductionStore> Open(const std::string& url) {
        auto store = OpenProductionStore(url);
        // EXPECT lets the test run on after a failed open, so callers check the pointer before
        // using it.
        EXPECT_TRUE(store.ok()) << store.error();
        return std::move(store.value);
    }
    std::unique_ptr<ProductionStore> Open() { return Open(url_); }

    // Outlives the stores a test body holds as locals, so they are closed before the folder is
    // removed.
    TempFolder folder_;
    std::string url_;
};

} // namespace korvel::store::testing
