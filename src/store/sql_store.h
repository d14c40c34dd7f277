/*
 * Declares SqlStore, which answers the ProductionStore interface with SQL sent through a
 * connection it owns, and the text and number helpers that go with it. A run opened by BeginRun is
 * closed by EndRun, which also abandons the numbers the run still holds as reserved. If EndRun is
 * never reached, a later BeginRun on the same host closes the run once its process is gone.
 * Failures come back in a Status or Result, which callers test before using a value.
 */
#pragma once
// The production store over one SQL connection: the ledger, the runs and the
// records written once for both adapters.

#include <memory>
#include <string>

#include "store/production_store.h"
#include "store/sql_connection.h"

namespace korvel::store {

class SqlStore final : public ProductionStore {
public:
    // Takes over the connection. Neither it nor `nowMs` may be empty, because the methods use both
    // without a check; OpenProductionStore supplies a system clock when its options have none.
    SqlStore(std::unique_ptr<SqlConnection> connection, std::string shownUrl,
             std::function<std::int64_t()> nowMs);

    // The reference lasts as long as the store. OpenProductionStore passes in the redacted text,
    // so this is for messages and may differ from the URL that was opened.
    const std::string& url() const override { return url_; }

    Result<RunStart> BeginRun(const RunInfo& run, const ProcessLiveness& alive) override;
    Status EndRun(std::int64_t runId) override;

    Result<SeriesInfo> OpenSeries(const std::string& name, std::uint32_t start,
                                  std::uint32_t increment) override;
    Result<SeriesInfo> Series(const std::string& name) override;
    Result<std::vector<SeriesInfo>> ListSeries() override;
    Result<std::vector<SerialEntry>> ListNumbers(const std::string& series) override;
    // A failed Result still holds a value of 0, so test the Result before taking the number.
    Result<std::uint32_t> Reserve(const ReserveRequest& request) override;
    Result<std::vector<std::uint32_t>> ReserveBlock(const ReserveRequest& request,
                                                    std::uint32_t count) override;
    Status Settle(const std::string& series, std::uint32_t number, SerialState state) override;
    Status Assign(const std::string& series, std::uint32_t number,
                  const ReserveRequest& holder) override;
    Result<std::uint32_t> ReturnNumbers(const std::string& series,
                                        std::span<const std::uint32_t> numbers) override;

    Status AppendRecords(std::span<const ChipRecord> records) override;
    Status EachRecord(const RecordFilter& filter,
                      const std::function<bool(const ChipRecord&)>& onRecord) override;
    Result<std::vector<std::vector<RecordCount>>>
    CountRecordsBy(const RecordFilter& filter, std::span<const CountQuery> queries) override;
    Result<std::vector<RepeatedUid>> RepeatedUids(const RecordFilter& filter,
                                                  std::int64_t limit) override;
    Result<std::vector<SerialEntry>> FindNumber(std::uint32_t number,
                                                const std::optional<std::string>& series) override;
    Result<std::vector<YieldRow>> Yield(YieldBy by, std::optional<std::int64_t> sinceMs) override;

    Status AppendDownloads(std::span<const DownloadRecord> downloads) override;
    // An empty optional also sits in a failed Result; only the status tells an error from nothing
    // found.
    Result<std::optional<DownloadRecord>> LastDownload(const std::string& station,
                                                       const std::string& port) override;
    Result<std::vector<DownloadParts>>
    FindDownloads(std::uint32_t number, const std::optional<std::string>& series) override;

private:
    // SQLite locks the whole database at BEGIN IMMEDIATE; PostgreSQL locks
    // the row it reads with this suffix.
    const char* forUpdate() const;

    Result<std::vector<RecordCount>>
    CountGrouped(const std::string& where, std::vector<SqlParam> params, const CountQuery& query);
    Result<std::vector<std::vector<RecordCount>>>
    CountInOnePass(const std::string& where, std::span<const SqlParam> params,
                   std::span<const CountQuery> queries);

    std::unique_ptr<SqlConnection> c_;
    std::string url_;
    // Gives milliseconds since 1970 UTC. BeginRun and EndRun call it before their transaction
    // begins and use that one value throughout, so a run and the numbers abandoned with it carry
    // the same time.
    std::function<std::int64_t()> nowMs_;
};

// Column values as the rows carry them (text), back to numbers.
std::int64_t ToInt(const std::optional<std::string>& text);
// Keeps NULL apart from 0, for columns where NULL means unknown.
std::optional<std::int64_t> ToOptionalInt(const std::optional<std::string>& text);

// "0x0000ABCD" for the messages.
std::string HexNumber(std::int64_t number);

} // namespace korvel::store
