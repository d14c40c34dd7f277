// Two series numbering one job: the series about to go on is refused while
// the other already gave the job numbers where it would go; other jobs, and
// numbers below, leave it alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "operations/ledger/series_overlap.h"
#include "store/production_store.h"

namespace korvel::operations {
namespace {

class SeriesOverlap : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("korvel-overlap-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
        std::filesystem::remove(path_);
        auto opened = store::OpenProductionStore("sqlite:" + path_.string());
        ASSERT_TRUE(opened) << opened.error();
        db = std::move(opened.value);
    }
    void TearDown() override {
        db.reset();
        std::filesystem::remove(path_);
    }
    // `count` numbers of `series` from `start`, taken by chips of `job`.
    void Give(const std::string& series, std::uint32_t start, int count, const std::string& job) {
        ASSERT_TRUE(db->OpenSeries(series, start, 1));
        store::ReserveRequest request;
        request.series = series;
        request.jobHash = job;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(db->Reserve(request));
    }

    std::unique_ptr<store::ProductionStore> db;

private:
    std::filesystem::path path_;
};

TEST_F(SeriesOverlap, ASeriesMayNotGoOnWhereAnotherNumberedTheSameJob) {
    // "default" gave job A 0x1000..0x1007; "line3" then began where
    // "default" stood and gave job A 0x1008..0x100F.
    Give("default", 0x1000, 8, "aa");
    Give("line3", 0x1008, 8, "aa");
    Give("other", 0x1000, 4, "bb"); // another product's own numbering

    struct Case {
        const char* series;
        std::uint32_t next;
        const char* job;
        const char* refusedFor; // the other series named, or nothing
    };
    const Case cases[] = {
        {"default", 0x1008, "aa", "line3"}, // back on "default": 0x1008 is taken
        {"line3", 0x1010, "aa", nullptr},   // above every number of the job
        {"default", 0x1010, "aa", nullptr}, // a start above "line3" goes on safely
        {"default", 0x1008, "cc", nullptr}, // another job may reuse the numbers
        {"fresh", 0x0F00, "aa", "default"}, // a new series below both would meet them
        {"other", 0x1004, "bb", nullptr},   // alone on its job
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.series) + " " + c.job);
        const std::string refusal = SeriesOverlapRefusal(*db, c.series, c.next, c.job);
        if (c.refusedFor == nullptr) {
            EXPECT_EQ(refusal, "");
            continue;
        }
        EXPECT_NE(refusal.find("series '" + std::string(c.series) + "'"), std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find("series '" + std::string(c.refusedFor) + "'"), std::string::npos)
            << refusal;
    }
    EXPECT_EQ(SeriesOverlapRefusal(*db, "default", 0x1008, "aa"),
              "series 'default' would give 0x00001008 and on, but series 'line3' already gave "
              "this job numbers up to 0x0000100f: two series of one job must not overlap (start "
              "'default' above 0x0000100f, or go on with 'line3')");
}

} // namespace
} // namespace korvel::operations
