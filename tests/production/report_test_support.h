/*
 * Runs the report's own query path over a throwaway database. A ReportStore is filled once, when
 * it is built; Figures then summarises what a filter selects, and Html derives that filter from
 * the request and renders the figures. FiguresOf and ReportOf do this in one call on a temporary
 * store, which is gone once the result is returned.
 */
#pragma once
// The shift report reads its figures from a store: these tests put their
// records in an SQLite file of their own and ask it as the report does.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "production/shift_figures.h"
#include "production/shift_report.h"
#include "store/production_store.h"

namespace korvel::production::testing {

class ReportStore {
public:
    explicit ReportStore(const std::vector<store::ChipRecord>& records) {
        std::random_device rd;
        // Two random numbers in the name keep tests that run at the same time out of each other's
        // folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("korvel-report-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        auto opened = store::OpenProductionStore("sqlite:" + (folder_ / "db.sqlite").string());
        EXPECT_TRUE(opened) << opened.error();
        db_ = std::move(opened.value);
        if (db_ && !records.empty()) {
            const store::Status s = db_->AppendRecords(records);
            EXPECT_TRUE(s) << s.error;
        }
    }
    ~ReportStore() {
        // The database has to be closed before its folder goes, as some platforms refuse to delete
        // an open file. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        db_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    ReportStore(const ReportStore&) = delete;
    ReportStore& operator=(const ReportStore&) = delete;

    store::ProductionStore& db() { return *db_; }

    ShiftFigures Figures(int displayOffsetMinutes, const store::RecordFilter& filter = {}) {
        auto figures = SummariseShift(*db_, filter, displayOffsetMinutes);
        EXPECT_TRUE(figures) << figures.error();
        return figures.value;
    }
    std::string Html(const ShiftReportRequest& request) {
        return ShiftReportHtml(Figures(request.displayOffsetMinutes, ReportFilter(request)),
                               request);
    }

private:
    std::filesystem::path folder_;
    std::unique_ptr<store::ProductionStore> db_;
};

inline ShiftFigures FiguresOf(const std::vector<store::ChipRecord>& records, int offsetMinutes) {
    return ReportStore(records).Figures(offsetMinutes);
}

inline std::string ReportOf(const std::vector<store::ChipRecord>& records,
                            const ShiftReportRequest& request) {
    return ReportStore(records).Html(request);
}

} // namespace korvel::production::testing
