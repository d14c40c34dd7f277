// The serial-number ledger, the same cases on SQLite and on PostgreSQL:
// numbers in increment order, verdicts, refused starts, exhaustion, blocks.

#include <gtest/gtest.h>

#include <map>

#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

std::vector<std::uint32_t> ReserveN(ProductionStore& store, const ReserveRequest& request, int n) {
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < n; ++i) {
        Result<std::uint32_t> number = store.Reserve(request);
        EXPECT_TRUE(number.ok()) << number.error();
        numbers.push_back(number.value);
    }
    return numbers;
}

TEST_P(StoreContract, ReservesInIncrementOrderAndKeepsEachVerdict) {
    auto store = Open();
    ASSERT_TRUE(store);
    Result<SeriesInfo> series = store->OpenSeries("line-a", 0x1000, 3);
    ASSERT_TRUE(series.ok()) << series.error();
    EXPECT_EQ(series.value.next, 0x1000);

    ReserveRequest request;
    request.series = "line-a";
    request.station = "station-1";
    request.channel = 2;
    request.port = "/dev/ttyUSB1";
    request.unitIdentity = "Korvel200QMT SN 00002";
    request.jobHash = "ab12";
    EXPECT_EQ(ReserveN(*store, request, 3), (std::vector<std::uint32_t>{0x1000, 0x1003, 0x1006}));

    EXPECT_TRUE(store->Settle("line-a", 0x1000, SerialState::good));
    EXPECT_TRUE(store->Settle("line-a", 0x1003, SerialState::failed));
    // A verdict is final, and only reserved numbers take one.
    Status again = store->Settle("line-a", 0x1003, SerialState::good);
    EXPECT_EQ(again.code, StoreErrc::refused);
    EXPECT_NE(again.error.find("already settled as failed"), std::string::npos) << again.error;
    EXPECT_EQ(store->Settle("line-a", 0x1001, SerialState::good).code, StoreErrc::refused);
    EXPECT_EQ(store->Settle("line-a", 0x1006, SerialState::reserved).code, StoreErrc::refused);

    Result<std::vector<SerialEntry>> numbers = store->ListNumbers("line-a");
    ASSERT_TRUE(numbers.ok()) << numbers.error();
    ASSERT_EQ(numbers.value.size(), 3u);
    EXPECT_EQ(numbers.value[0].state, SerialState::good);
    EXPECT_EQ(numbers.value[1].state, SerialState::failed);
    EXPECT_EQ(numbers.value[2].state, SerialState::reserved);
    EXPECT_TRUE(numbers.value[0].settledMs.has_value());
    EXPECT_FALSE(numbers.value[2].settledMs.has_value());
    EXPECT_EQ(numbers.value[2].station, "station-1");
    EXPECT_EQ(numbers.value[2].channel, 2);
    EXPECT_EQ(numbers.value[2].port, "/dev/ttyUSB1");
    EXPECT_EQ(numbers.value[2].unitIdentity, "Korvel200QMT SN 00002");
    EXPECT_EQ(numbers.value[2].jobHash, "ab12");
    EXPECT_FALSE(numbers.value[2].runId.has_value());

    series = store->Series("line-a");
    ASSERT_TRUE(series.ok());
    EXPECT_EQ(series.value.next, 0x1009);
    EXPECT_EQ(series.value.issued, 3);
    EXPECT_EQ(store->Series("nowhere").status.code, StoreErrc::refused);
}

TEST_P(StoreContract, AStartBelowTheIssuedNumbersIsRefusedNamingTheNextNumber) {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenSeries("default", 0x1000, 1));
    ReserveN(*store, {}, 8);

    // The start the series was given continues it, in any later run.
    Result<SeriesInfo> reopened = Open()->OpenSeries("default", 0x1000, 1);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(reopened.value.next, 0x1008);

    for (std::uint32_t start : {0x0u, 0x1001u, 0x1007u}) {
        Result<SeriesInfo> below = store->OpenSeries("default", start, 1);
        EXPECT_EQ(below.status.code, StoreErrc::refused) << start;
        EXPECT_NE(below.error().find("next number is 0x00001008"), std::string::npos)
            << below.error();
    }
    EXPECT_EQ(store->Series("default").value.next, 0x1008);

    // At or above the next number the series begins there.
    Result<SeriesInfo> moved = store->OpenSeries("default", 0x2000, 2);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(ReserveN(*store, {}, 2), (std::vector<std::uint32_t>{0x2000, 0x2002}));
    EXPECT_EQ(store->OpenSeries("default", 0x1000, 1).status.code, StoreErrc::refused);

    for (std::uint32_t increment : {0u, 0x10000u}) {
        Result<SeriesInfo> bad = store->OpenSeries("other", 1, increment);
        EXPECT_EQ(bad.status.code, StoreErrc::refused) << increment;
    }
    EXPECT_EQ(store->Series("other").status.code, StoreErrc::refused);
    EXPECT_TRUE(store->OpenSeries("other", 1, 0xFFFF).ok());
}

TEST_P(StoreContract, ASeriesNearTheEndIsExhaustedNeverWrapped) {
    auto store = Open();
    ASSERT_TRUE(store);
    ReserveRequest request;
    request.series = "end";
    ASSERT_TRUE(store->OpenSeries("end", 0xFFFFFFFD, 1));
    // A block that does not fit takes nothing.
    Result<std::vector<std::uint32_t>> block = store->ReserveBlock(request, 4);
    EXPECT_EQ(block.status.code, StoreErrc::exhausted) << block.error();
    EXPECT_EQ(ReserveN(*store, request, 3),
              (std::vector<std::uint32_t>{0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF}));
    for (int i = 0; i < 2; ++i) {
        Result<std::uint32_t> past = store->Reserve(request);
        EXPECT_EQ(past.status.code, StoreErrc::exhausted);
        EXPECT_NE(past.error().find("exhausted"), std::string::npos) << past.error();
    }
    Result<SeriesInfo> series = store->Series("end");
    EXPECT_TRUE(series.value.exhausted());
    EXPECT_EQ(series.value.issued, 3);

    // A large increment stops at the last number that fits.
    request.series = "wide";
    ASSERT_TRUE(store->OpenSeries("wide", 0xFFFF0000, 0xFFFF));
    EXPECT_EQ(ReserveN(*store, request, 2), (std::vector<std::uint32_t>{0xFFFF0000, 0xFFFFFFFF}));
    EXPECT_EQ(store->Reserve(request).status.code, StoreErrc::exhausted);
}

TEST_P(StoreContract, ABlockIsConsecutiveAndAllReserved) {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenSeries("default", 100, 2));
    ReserveRequest request;
    request.channel = 4;
    request.jobHash = "feed";
    Result<std::vector<std::uint32_t>> block = store->ReserveBlock(request, 5);
    ASSERT_TRUE(block.ok()) << block.error();
    EXPECT_EQ(block.value, (std::vector<std::uint32_t>{100, 102, 104, 106, 108}));
    EXPECT_EQ(store->Reserve(request).value, 110u);
    EXPECT_EQ(store->ReserveBlock(request, 0).status.code, StoreErrc::refused);

    Result<std::vector<SerialEntry>> numbers = store->ListNumbers("default");
    ASSERT_EQ(numbers.value.size(), 6u);
    for (const SerialEntry& e : numbers.value) {
        EXPECT_EQ(e.state, SerialState::reserved);
        EXPECT_EQ(e.channel, 4);
        EXPECT_EQ(e.jobHash, "feed");
        EXPECT_FALSE(e.station.has_value());
    }
    request.series = "missing";
    EXPECT_EQ(store->Reserve(request).status.code, StoreErrc::refused);
}

// A station's lease: numbers reserved ahead with no channel, each assigned
// when a chip takes it; at the end the untaken ones go back: to the series'
// end when nothing was issued after them, else to the numbers given back,
// which the next reservation of any station takes first. No number any
// chip took is ever given again.
TEST_P(StoreContract, ALeaseGivesItsUntakenNumbersBackForTheNextReservation) {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenSeries("s", 100, 2));
    ReserveRequest lease;
    lease.series = "s";
    lease.station = "A";
    const auto first = store->ReserveBlock(lease, 4); // 100 102 104 106
    ASSERT_TRUE(first) << first.error();
    ReserveRequest holder = lease;
    holder.channel = 3;
    holder.port = "/dev/ttyUSB2";
    ASSERT_TRUE(store->Assign("s", 100, holder));
    ASSERT_TRUE(store->Settle("s", 100, SerialState::good));
    ASSERT_TRUE(store->Assign("s", 102, holder)); // taken, no verdict yet

    // Untaken 104 and 106 at the end: back, and the series goes on at 104.
    const std::vector<std::uint32_t> untaken{104, 106, 102};
    const auto back = store->ReturnNumbers("s", untaken);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back.value, 2U);
    EXPECT_EQ(store->Series("s").value.next, 104);

    // A second lease with another station's number after it: its untaken
    // numbers wait below the end, and the next reservations take them first.
    const auto second = store->ReserveBlock(lease, 3); // 104 106 108
    ASSERT_TRUE(second);
    ReserveRequest other;
    other.series = "s";
    other.station = "B";
    other.channel = 1;
    ASSERT_EQ(store->Reserve(other).value, 110U);
    ASSERT_TRUE(store->Assign("s", 104, holder));
    const auto given = store->ReturnNumbers("s", second.value);
    ASSERT_TRUE(given) << given.error();
    EXPECT_EQ(given.value, 2U); // 106 and 108; 104 was taken
    Result<SeriesInfo> info = store->Series("s");
    EXPECT_EQ(info.value.next, 112);
    EXPECT_EQ(info.value.returned, 2);
    EXPECT_EQ(info.value.nextGiven(), 106);
    EXPECT_EQ(store->Reserve(other).value, 106U);

    // A unit's block must be consecutive: a lone number given back is left
    // for a lease, and the block comes from the end.
    const auto block = store->ReserveBlock(other, 2);
    ASSERT_TRUE(block);
    EXPECT_EQ(block.value, (std::vector<std::uint32_t>{112, 114}));
    const auto leased = store->ReserveBlock(lease, 2);
    ASSERT_TRUE(leased);
    EXPECT_EQ(leased.value, (std::vector<std::uint32_t>{108, 116}));

    // The end comes down through numbers given back before: 116 goes back,
    // so does nothing below the taken 114.
    ASSERT_TRUE(store->ReturnNumbers("s", std::vector<std::uint32_t>{116}));
    EXPECT_EQ(store->Series("s").value.next, 116);

    const auto numbers = store->ListNumbers("s");
    ASSERT_TRUE(numbers);
    std::map<std::uint32_t, SerialState> states;
    for (const SerialEntry& entry : numbers.value)
        states[entry.number] = entry.state;
    // Every number 100 .. 114 is a chip's or held: none lost, none twice.
    const std::map<std::uint32_t, SerialState> expected{
        {100, SerialState::good},     {102, SerialState::reserved}, {104, SerialState::reserved},
        {106, SerialState::reserved}, {108, SerialState::reserved}, {110, SerialState::reserved},
        {112, SerialState::reserved}, {114, SerialState::reserved}};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(store->Series("s").value.returned, 0);
    for (const SerialEntry& entry : numbers.value) {
        if (entry.number == 102) {
            EXPECT_EQ(entry.port, "/dev/ttyUSB2");
        }
    }
}

// Returned numbers folded into the end: a station gives back its tail, and
// numbers another station gave back just below it follow.
TEST_P(StoreContract, TheSeriesEndComesDownThroughNumbersGivenBack) {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenSeries("t", 0, 1));
    ReserveRequest a;
    a.series = "t";
    a.station = "A";
    ReserveRequest b = a;
    b.station = "B";
    const auto leaseA = store->ReserveBlock(a, 4); // 0..3
    const auto leaseB = store->ReserveBlock(b, 4); // 4..7
    ASSERT_TRUE(leaseA && leaseB);
    ReserveRequest chip = a;
    chip.channel = 1;
    ASSERT_TRUE(store->Assign("t", 0, chip));
    ASSERT_TRUE(store->ReturnNumbers("t", leaseA.value)); // 1..3 wait below B's
    EXPECT_EQ(store->Series("t").value.next, 8);
    ASSERT_TRUE(store->ReturnNumbers("t", leaseB.value)); // 4..7 at the end, then 1..3
    const Result<SeriesInfo> info = store->Series("t");
    EXPECT_EQ(info.value.next, 1);
    EXPECT_EQ(info.value.returned, 0);
    EXPECT_EQ(info.value.issued, 1);
}

INSTANTIATE_TEST_SUITE_P(Adapters, StoreContract, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace korvel::store::testing

// The server is stopped and removed when the suite ends.
static ::testing::Environment* const kServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new korvel::store::testing::ServerEnvironment);
